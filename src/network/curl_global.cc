/*
 * Threads that arrive together wait in call_once for the one attempt and share its result; a
 * failure is kept and not tried again.
 */
#include "network/curl_global.h"

#include <curl/curl.h>

#include <mutex>

#include "base/logging.h"

namespace parlevox {

bool EnsureCurlGlobalInit() {
  static std::once_flag once;
  static bool initialised = false;
  std::call_once(once, [] {
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    initialised = code == CURLE_OK;
    if (!initialised) LogLine("curl_global_init: failed [%d] [%s]", code, curl_easy_strerror(code));
  });
  return initialised;
}

}  // namespace parlevox
