/*
 * Reads the environment once per process, but judges the argument count anew on each call.
 */
#include "crash/crash_prompt_run.h"

#include <optional>
#include <string>

#include "platform/process_environment.h"

namespace parlevox {

bool IsCrashPromptRun(std::size_t argument_count) {
  // The static keeps the first answer, because the variable is gone afterwards.
  static const bool crash_value = [] {
    const std::optional<std::string> value = TakeEnvironmentVariable(kCrashPromptVariable);
    return value && *value == kCrashPromptValue;
  }();
  return crash_value && argument_count == 0;
}

}  // namespace parlevox
