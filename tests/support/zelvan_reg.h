// The registry store as the maker's scripts see it: the zelvan-reg tool, run
// as a process of the test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace parlevox::testing {

// The product's key in the current user's store.
inline constexpr char kProductKey[] = "HKCU\\Software\\Zelvan\\Parlevox";

// Runs the built zelvan-reg with the arguments and environment; its exit code
// and output.
ProcessResult RunZelvanReg(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment);

}  // namespace parlevox::testing
