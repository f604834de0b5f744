#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace parlevox {

LockResult FileLock::Acquire(const std::string& path, unsigned mode, std::chrono::milliseconds timeout) {
  Release();
  // O_NONBLOCK: a FIFO planted at the name must not hang the open.
  ScopedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                     static_cast<mode_t>(mode)));
  if (!fd) return LockResult::kFailed;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return LockResult::kFailed;
  if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode) ::fchmod(fd.get(), static_cast<mode_t>(mode));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      fd_ = std::move(fd);
      return LockResult::kAcquired;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return LockResult::kFailed;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return LockResult::kBusy;
    // Short pauses at first: the store's holders keep a lock for milliseconds.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(4));
  }
}

// Closing the last descriptor drops the flock.
void FileLock::Release() { fd_.reset(); }

}  // namespace parlevox
