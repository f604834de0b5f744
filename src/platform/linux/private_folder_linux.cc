/*
 * Creates a chain of folders below an existing base and makes each one private to the effective
 * user. Every step works relative to the descriptor of the folder just checked, so renaming or
 * replacing a path above it cannot redirect the next step. The base itself is only opened, not
 * checked or changed.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/scoped_resource.h"

namespace parlevox {

PrivateFolderResult MakePrivateFolder(const std::string& base, const std::vector<std::string>& components) {
  ScopedFd parent(::open(base.empty() ? "" : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return PrivateFolderResult::kCannotCreate;
  for (const std::string& name : components) {
    // Each component must be one plain name, since a slash or ".." would lead past the folder by
    // folder checks.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      return PrivateFolderResult::kCannotCreate;
    }
    // An existing folder is accepted here and has to pass the same checks as a new one.
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return PrivateFolderResult::kCannotCreate;
    // Opened without following a link, so that what is checked is what is used.
    ScopedFd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The open has already failed; this only tells a symbolic link from other causes.
    if (!folder) {
      struct stat link_info {};
      if (::fstatat(parent.get(), name.c_str(), &link_info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link_info.st_mode)) {
        return PrivateFolderResult::kSymbolicLink;
      }
      return PrivateFolderResult::kCannotCreate;
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) return PrivateFolderResult::kCannotCreate;
    if (info.st_uid != ::geteuid()) return PrivateFolderResult::kForeignOwner;
    // An existing folder with mode 0755, for example, is narrowed to 0700, and so are the
    // intermediate ones.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) return PrivateFolderResult::kNotPrivate;
    parent = std::move(folder);
  }
  return PrivateFolderResult::kReady;
}

}  // namespace parlevox
