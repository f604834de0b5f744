// The demo product installer: the product's installer contract on Linux. It
// installs its own program file as the application and writes "TargetPath".
#pragma once

#include <string>
#include <vector>

namespace parlevox::demo {

// arguments: argv without the program path, starting with "-install", then the
// user's process id, the quoted user text, "-disablestartprogram" and the
// forwarded options. Returns the exit code: 0 installed, 1 failed (with a line
// on stderr).
int RunInstaller(const std::vector<std::string>& arguments);

}  // namespace parlevox::demo
