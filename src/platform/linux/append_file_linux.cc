#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace parlevox {

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path) {
  Close();
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

void AppendFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::uint64_t AppendFile::Size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool AppendFile::Append(std::string_view data) {
  if (fd_ < 0) return false;
  ssize_t written;
  do {
    written = ::write(fd_, data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(data.size());
}

void AppendFile::Flush() const {
  if (fd_ >= 0) ::fdatasync(fd_);
}

bool AppendFile::IsStillAt(const std::string& path) const {
  struct stat open_info {};
  struct stat path_info {};
  if (fd_ < 0 || ::fstat(fd_, &open_info) != 0 || ::stat(path.c_str(), &path_info) != 0) return false;
  return open_info.st_dev == path_info.st_dev && open_info.st_ino == path_info.st_ino;
}

}  // namespace parlevox
