// The process's own environment variables.
#pragma once

#include <optional>
#include <string>

namespace parlevox {

// The variable's value, removed from the environment so that no process
// started later inherits it; nullopt when it is not set. Not thread-safe:
// call before other threads start.
std::optional<std::string> TakeEnvironmentVariable(const char* name);

}  // namespace parlevox
