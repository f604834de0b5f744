#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace parlevox {

bool ReadOnlyFile::Open(const std::string& path, int* error, const std::string& shown_path) {
  Close();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  ScopedFd owner(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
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
  while (size > 0) {
    const ssize_t got = ::pread(fd_.get(), out, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got < 0 ? errno : EIO;  // a file that shrank meanwhile
      return false;
    }
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ReadOnlyFile::MakeOwnerExecutable(int* error) {
  if (fd_ && ::fchmod(fd_.get(), S_IRWXU) == 0) return true;
  *error = fd_ ? errno : EBADF;
  return false;
}

}  // namespace parlevox
