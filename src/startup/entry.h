// The program's start-up sequence around RunSetup.
#pragma once

#include <string>
#include <vector>

#include "platform/windows_version.h"

namespace parlevox {

inline constexpr int kBuildNumber = 1660;

// arguments is argv: the program path first. Returns the process exit code.
int RunEntry(const std::vector<std::string>& arguments, const WindowsVersionSource& versions);

}  // namespace parlevox
