/*
 * Writes the log line for a failed libcurl call, with libcurl's own text for the code.
 */
#include "network/curl_checks.h"

#include "base/logging.h"

namespace parlevox {

void LogCurlFailure(const char* call, const char* option_name, CURLcode code) {
  LogLine("%s: failed [%s] [%d] [%s]", call, option_name, static_cast<int>(code), curl_easy_strerror(code));
}

}  // namespace parlevox
