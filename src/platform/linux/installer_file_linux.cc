#include "platform/installer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/regular_file_linux.h"

namespace parlevox {
namespace {

bool SetRangeLock(int fd, short type, std::uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = static_cast<off_t>(length);
  int result;
  do {
    // Open-file-description locks: closing another descriptor of the file
    // does not drop them, unlike process-owned record locks.
    result = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

bool InstallerFile::Open(const std::string& path, int* error) {
  Close();
  ScopedFd owner =
      OpenRegularFile(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600, error);
  if (!owner) return false;
  // Back to blocking writes once it is known not to be a FIFO or device.
  ::fcntl(owner.get(), F_SETFL, ::fcntl(owner.get(), F_GETFL) & ~O_NONBLOCK);
  fd_ = std::move(owner);
  return true;
}

void InstallerFile::Close() { fd_.reset(); }

std::uint64_t InstallerFile::Size() const {
  struct stat info {};
  if (!fd_ || ::fstat(fd_.get(), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool InstallerFile::SeekToEnd() { return fd_ && ::lseek(fd_.get(), 0, SEEK_END) >= 0; }

bool InstallerFile::Truncate() { return fd_ && ::ftruncate(fd_.get(), 0) == 0 && ::lseek(fd_.get(), 0, SEEK_SET) == 0; }

bool InstallerFile::Write(std::string_view data, int* error) {
  if (!fd_) {
    *error = EBADF;
    return false;
  }
  while (!data.empty()) {
    const ssize_t written = ::write(fd_.get(), data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      *error = written < 0 ? errno : EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool InstallerFile::ReadAt(std::uint64_t offset, char* out, std::size_t size, int* error) const {
  return ReadExactlyAt(fd_.get(), offset, out, size, error);
}

bool InstallerFile::ReopenForReading(const std::string& shown_path, ReadOnlyFile* file, int* error) const {
  if (!fd_) {
    *error = EBADF;
    return false;
  }
  // The descriptor's own link in /proc names this open file, even when its path now leads elsewhere.
  return file->Open("/proc/self/fd/" + std::to_string(fd_.get()), error, shown_path);
}

bool InstallerFile::LockRange(std::uint64_t length) { return fd_ && SetRangeLock(fd_.get(), F_WRLCK, length); }

void InstallerFile::UnlockRange(std::uint64_t length) {
  if (fd_) SetRangeLock(fd_.get(), F_UNLCK, length);
}

}  // namespace parlevox
