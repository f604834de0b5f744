// Renaming a file without ever replacing what is already at the new name.
#pragma once

#include <string>

namespace parlevox {

// Gives the file the new name in one step; fails with EEXIST when something
// already has that name. Returns 0 on success, else the errno value.
int MoveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace parlevox
