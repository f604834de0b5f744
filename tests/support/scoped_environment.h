// Sets or removes one environment variable for the life of the object and
// puts the old value back afterwards.
#pragma once

#include <optional>
#include <string>

namespace parlevox::testing {

class ScopedEnvironmentVariable {
 public:
  // nullopt removes the variable.
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
  ~ScopedEnvironmentVariable();

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace parlevox::testing
