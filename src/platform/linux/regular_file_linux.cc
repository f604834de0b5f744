/*
 * Opens files with the check that they are regular ones, and reads exact ranges from them, for the
 * file classes built on top.
 */
#include "platform/linux/regular_file_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace parlevox {

ScopedFd OpenRegularFile(const std::string& path, int flags, mode_t mode, int* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = errno;
    return ScopedFd();
  }
  ScopedFd owner(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    *error = errno;
    return ScopedFd();
  }
  // Checked on the open descriptor, so the file examined is the file returned. On refusal, owner
  // closes it.
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return ScopedFd();
  }
  return owner;
}

bool ReadExactlyAt(int fd, std::uint64_t offset, char* out, std::size_t size, int* error) {
  // A read may deliver less than asked: after 6 of 10 bytes, the next asks for 4 at offset + 6. On
  // failure, out may be partly filled. The descriptor's own file position does not move.
  while (size > 0) {
    const ssize_t got = fd >= 0 ? ::pread(fd, out, size, static_cast<off_t>(offset)) : -1;
    if (got < 0 && fd >= 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = fd < 0 ? EBADF : got < 0 ? errno : EIO;  // EIO: a file that shrank meanwhile
      return false;
    }
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace parlevox
