/*
 * Takes an environment variable once, on the first call, and returns the same remembered answer
 * from then on.
 */
#include "diagnostics/crash_prompt_run.h"

#include <optional>
#include <string>

#include "platform/process_environment.h"

namespace parlevox {

bool IsCrashPromptRun() {
  static const bool prompt_run = [] {
    const std::optional<std::string> value = TakeEnvironmentVariable(kCrashPromptVariable);
    return value && *value == kCrashPromptValue;
  }();
  return prompt_run;
}

}  // namespace parlevox
