/*
 * Formats and prints the services' output, with PrintRequest going through PrintLine so that both
 * share one lock.
 */
#include "services/service_output.h"

#include <cstdio>
#include <mutex>

#include "base/text.h"

namespace parlevox::services {

void PrintLine(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  std::fprintf(stdout, "zelvan-services: %s\n", text.c_str());
  // Standard output is block-buffered on a pipe; without the flush a waiting reader would not see
  // the line yet.
  std::fflush(stdout);
}

void PrintRequest(const char* service, const std::string& method, const std::string& path, int status) {
  PrintLine(StringPrintf("%s %s %s -> %d", service, LogSafe(method, 16).c_str(), LogSafe(path, 96).c_str(), status));
}

}  // namespace parlevox::services
