// The per-user folder for run-time state such as lock files.
#pragma once

#include <string>

namespace parlevox {

// $XDG_RUNTIME_DIR when it names an absolute path. Otherwise a folder of the
// user's own, <cache folder>/Zelvan/runtime, created with mode 0700 and used
// only when it is a real folder owned by the user that nobody else may enter:
// a shared folder such as /tmp would let another user take the names first.
// No trailing separator; empty when no such folder can be had.
std::string RuntimeFolder();

}  // namespace parlevox
