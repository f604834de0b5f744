// Folders that only this user may enter, for files that are later executed.
#pragma once

#include <string>
#include <vector>

namespace parlevox {

enum class PrivateFolderResult {
  kReady,
  kCannotCreate,  // the base is missing or a folder cannot be made or opened
  kSymbolicLink,  // a component is a symbolic link
  kForeignOwner,  // a component belongs to another user
  kNotPrivate,    // its mode cannot be set to 0700
};

// Creates base/components[0]/components[1]/... (each 0700 when new), and
// checks every component: a folder, not a symbolic link, owned by this
// process's user, and mode 0700 (set when it differs). The base itself is
// taken as it is.
PrivateFolderResult MakePrivateFolder(const std::string& base, const std::vector<std::string>& components);

// What is wrong with the folder, in the run log's words ("is a symbolic link").
inline const char* DescribePrivateFolderResult(PrivateFolderResult result) {
  switch (result) {
    case PrivateFolderResult::kReady:
      return "ready";
    case PrivateFolderResult::kCannotCreate:
      return "cannot be created";
    case PrivateFolderResult::kSymbolicLink:
      return "is a symbolic link";
    case PrivateFolderResult::kForeignOwner:
      return "belongs to another user";
    case PrivateFolderResult::kNotPrivate:
      return "cannot be made private";
  }
  return "unusable";
}

}  // namespace parlevox
