// The per-user folder for run-time state such as lock files.
#pragma once

#include <string>

namespace parlevox {

// $XDG_RUNTIME_DIR when it names an absolute path, else "/tmp"; no trailing separator.
std::string RuntimeFolder();

}  // namespace parlevox
