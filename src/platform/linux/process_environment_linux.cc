/*
 * Takes a variable out of the environment, so that children started later do not inherit it.
 */
#include "platform/process_environment.h"

#include <stdlib.h>

namespace parlevox {

std::optional<std::string> TakeEnvironmentVariable(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied first, because value points into the environment that unsetenv changes.
  std::string taken(value);
  ::unsetenv(name);
  return taken;
}

}  // namespace parlevox
