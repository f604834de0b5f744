#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace parlevox {
namespace {

// A blocking flock is fair: the kernel hands the lock to a waiter as soon as
// it is free, which polling with short sleeps would not (a busy holder could
// take it again before the sleeper wakes). To bound the wait, the blocking
// call runs on a thread of its own; when the caller gives up first, that
// thread closes the descriptor as soon as it gets the lock.
struct BlockingWait {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  bool locked = false;
};

LockResult WaitForLock(ScopedFd* fd, std::chrono::milliseconds timeout) {
  auto wait = std::make_shared<BlockingWait>();
  const int raw = fd->release();
  try {
    std::thread([wait, raw] {
      int result;
      do {
        result = ::flock(raw, LOCK_EX);
      } while (result != 0 && errno == EINTR);
      std::lock_guard guard(wait->mutex);
      if (wait->abandoned) {
        ::close(raw);
        return;
      }
      wait->done = true;
      wait->locked = result == 0;
      wait->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    fd->reset(raw);
    return LockResult::kFailed;
  }
  std::unique_lock guard(wait->mutex);
  if (!wait->finished.wait_for(guard, timeout, [&] { return wait->done; })) {
    wait->abandoned = true;
    return LockResult::kBusy;
  }
  fd->reset(raw);
  return wait->locked ? LockResult::kAcquired : LockResult::kFailed;
}

// Whether the path still names the locked file.
bool StillNamedByPath(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

LockResult FileLock::Acquire(const std::string& path, unsigned mode, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A holder that deletes the file as it releases the lock leaves whoever had
  // opened that file with a lock nobody else sees: the path is opened again.
  // The bound keeps a file deleted over and over from holding the caller.
  for (int round = 0; round < 100; ++round) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const LockResult result = AcquireOnce(path, mode, std::max(left, std::chrono::milliseconds(0)));
    if (result != LockResult::kAcquired) return result;
    if (StillNamedByPath(fd_.get(), path)) {
      path_ = path;
      return result;
    }
    Release();
  }
  return LockResult::kBusy;
}

LockResult FileLock::AcquireOnce(const std::string& path, unsigned mode, std::chrono::milliseconds timeout) {
  Release();
  // O_NONBLOCK: a FIFO planted at the name must not hang the open.
  ScopedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                     static_cast<mode_t>(mode)));
  if (!fd) return LockResult::kFailed;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return LockResult::kFailed;
  if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode) ::fchmod(fd.get(), static_cast<mode_t>(mode));

  int result;
  do {
    result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno != EWOULDBLOCK) return LockResult::kFailed;
  if (result != 0) {
    if (timeout.count() <= 0) return LockResult::kBusy;
    const LockResult waited = WaitForLock(&fd, timeout);
    if (waited != LockResult::kAcquired) return waited;
  }
  fd_ = std::move(fd);
  return LockResult::kAcquired;
}

// Closing the last descriptor drops the flock.
void FileLock::Release() { fd_.reset(); }

void FileLock::ReleaseAndDelete() {
  if (!fd_) return;
  ::unlink(path_.c_str());
  fd_.reset();
}

}  // namespace parlevox
