/*
 * Writes crash data with bare system calls on a descriptor, retrying when a signal interrupts a
 * write. CrashFile counts the appended bytes in size_: Write and WriteMemory extend the file, and
 * WriteAt changes only bytes inside that count. AppendToFileAtOnce stands apart and opens, checks
 * and writes a file in one call.
 */
#include "platform/crash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace parlevox {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::uint8_t kZeros[kPage] = {};

// The raw system call: the kernel copies from memory and reports an
// unreadable page as EFAULT, and no interceptor inspects the bytes first.
ssize_t WriteSome(int fd, const void* data, std::size_t size) {
  ssize_t written;
  do {
    written = ::syscall(SYS_write, fd, data, size);
  } while (written < 0 && errno == EINTR);
  return written;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = WriteSome(fd, bytes, size);
    // Zero counts as failure as well, otherwise a write that makes no progress would loop forever.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool CrashFile::Create(const char* path) {
  // O_EXCL also refuses a symbolic link at the name, even a dangling one.
  fd_.reset(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  size_ = 0;
  return fd_.is_valid();
}

bool CrashFile::Write(const void* data, std::size_t size) {
  if (!fd_ || !WriteAll(fd_.get(), data, size)) return false;
  size_ += size;
  return true;
}

bool CrashFile::WriteMemory(std::uint64_t address, std::size_t size) {
  if (!fd_) return false;
  while (size > 0) {
    // Each piece ends at a page boundary, so an unreadable page costs only its own bytes. Address
    // 0x1ffc with size 10 is written as 4 bytes, then 6 from 0x2000.
    const std::size_t to_page_end = kPage - static_cast<std::size_t>(address % kPage);
    const std::size_t piece = size < to_page_end ? size : to_page_end;
    const ssize_t written = WriteSome(fd_.get(), reinterpret_cast<const void*>(address), piece);
    if (written < 0 && errno != EFAULT) return false;
    if (written > 0) {
      // A short write counts only what arrived, and the loop resumes at the next byte. In the
      // other branch Write advances size_ itself, so the piece must not be added here again.
      size_ += static_cast<std::uint64_t>(written);
    } else if (!Write(kZeros, piece)) {
      return false;
    }
    const std::size_t done = written > 0 ? static_cast<std::size_t>(written) : piece;
    address += done;
    size -= done;
  }
  return true;
}

bool CrashFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (!fd_ || offset + size > size_) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // pwrite leaves the file position alone, so the next Write still goes to the end.
    const ssize_t written = ::pwrite(fd_.get(), bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    offset += static_cast<std::uint64_t>(written);
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool AppendToFileAtOnce(const char* path, const char* text, std::size_t size) {
  // As the run log itself: a regular file only, never through a symbolic link.
  ScopedFd fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // One attempt only: continuing after a short write would give up the single-write guarantee.
  return WriteSome(fd.get(), text, size) == static_cast<ssize_t>(size);
}

}  // namespace parlevox
