/*
 * Gives read access to one regular file through a descriptor held from Open to Close; every later
 * call works on that descriptor, not on the path.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/regular_file_linux.h"

namespace parlevox {

bool ReadOnlyFile::Open(const std::string& path, int* error, const std::string& shown_path) {
  // Closed first, so after a failed opening the object holds no file rather than the former one.
  Close();
  // O_NONBLOCK keeps the opening from waiting for a writer when the path is a FIFO, which
  // OpenRegularFile then refuses.
  ScopedFd owner = OpenRegularFile(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, error);
  if (!owner) return false;
  fd_ = std::move(owner);
  path_ = shown_path;
  return true;
}

void ReadOnlyFile::Close() {
  fd_.reset();
  path_.clear();
}

bool ReadOnlyFile::Size(std::uint64_t* size, int* error) const {
  struct stat info {};
  if (!fd_ || ::fstat(fd_.get(), &info) != 0) {
    *error = fd_ ? errno : EBADF;
    return false;
  }
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, char* out, std::size_t size, int* error) const {
  return ReadExactlyAt(fd_.get(), offset, out, size, error);
}

bool ReadOnlyFile::MakeOwnerExecutable(int* error) {
  // The whole mode is replaced, not extended: 0644 becomes 0700, and group and others lose their
  // access.
  if (fd_ && ::fchmod(fd_.get(), S_IRWXU) == 0) return true;
  *error = fd_ ? errno : EBADF;
  return false;
}

}  // namespace parlevox
