// Checked libcurl calls: each failure leaves one log line naming the call, the
// option and libcurl's reason, and the code is handed back to the caller.
#pragma once

#include <curl/curl.h>

namespace parlevox {

// Logs "<call>: failed [<option>] [<code>] [<reason>]".
void LogCurlFailure(const char* call, const char* option_name, CURLcode code);

template <typename T>
CURLcode LoggingSetopt(CURL* handle, CURLoption option, const char* option_name, T value) {
  const CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK) LogCurlFailure("curl_easy_setopt", option_name, code);
  return code;
}

template <typename T>
CURLcode LoggingGetinfo(CURL* handle, CURLINFO info, const char* info_name, T* value) {
  const CURLcode code = curl_easy_getinfo(handle, info, value);
  if (code != CURLE_OK) LogCurlFailure("curl_easy_getinfo", info_name, code);
  return code;
}

}  // namespace parlevox

// The option's own name goes into the log line.
#define PARLEVOX_CURL_SETOPT(handle, option, value) ::parlevox::LoggingSetopt(handle, option, #option, value)
#define PARLEVOX_CURL_GETINFO(handle, info, value) ::parlevox::LoggingGetinfo(handle, info, #info, value)
