/*
 * Opens one file for appending and keeps its descriptor only once it has proved to be a regular
 * file, so a refused path leaves the object closed. Size, Append and Flush then work on that
 * descriptor alone, and a rename by another process does not disturb them. IsStillAt is where the
 * path is looked up again.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace parlevox {

bool AppendFile::Open(const std::string& path, std::string* why) {
  Close();
  int fd;
  do {
    // O_NONBLOCK makes a FIFO without a reader fail at once instead of waiting for one.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  ScopedFd opened(fd);
  if (!opened) {
    if (why != nullptr) *why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (why != nullptr) *why = "not a regular file";
    return false;
  }
  fd_ = std::move(opened);
  return true;
}

void AppendFile::Close() { fd_.reset(); }

std::uint64_t AppendFile::Size() const {
  struct stat info {};
  if (!fd_ || ::fstat(fd_.get(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool AppendFile::Append(std::string_view data) {
  if (!fd_) return false;
  ssize_t written;
  do {
    // A short write is not continued: the rest would be a second write, and another process's line
    // could land in between.
    written = ::write(fd_.get(), data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(data.size());
}

void AppendFile::Flush() const {
  if (fd_) ::fdatasync(fd_.get());
}

bool AppendFile::IsStillAt(const std::string& path) const {
  struct stat open_info {};
  struct stat path_info {};
  if (!fd_ || ::fstat(fd_.get(), &open_info) != 0 || ::stat(path.c_str(), &path_info) != 0) return false;
  // Device and inode together identify a file; an inode number alone can repeat on another file
  // system.
  return open_info.st_dev == path_info.st_dev && open_info.st_ino == path_info.st_ino;
}

}  // namespace parlevox
