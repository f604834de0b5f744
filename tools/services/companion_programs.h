// The programs zelvan-services works with: found beside its own executable
// (the build folder) unless the command line names them, and run to the end.
#pragma once

#include <string>
#include <vector>

namespace parlevox::services {

// The folder of this executable + "/" + name.
std::string CompanionPath(const std::string& name);

// Runs argv (argv[0] a path) with our environment and standard streams and
// waits; false with *error when it cannot start or does not exit with 0.
bool RunCompanion(const std::vector<std::string>& argv, std::string* error);

}  // namespace parlevox::services
