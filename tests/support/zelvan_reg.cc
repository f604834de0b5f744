/*
 * Runs the built zelvan-reg program as a child process, its path placed before the caller's
 * arguments and the environment passed on.
 */
#include "support/zelvan_reg.h"

namespace parlevox::testing {

ProcessResult RunZelvanReg(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
  std::vector<std::string> argv{BuiltProgram("zelvan-reg")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, environment);
}

}  // namespace parlevox::testing
