#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

namespace parlevox {
namespace {

// Whether the path still names the locked file: a holder that deletes the
// file on release leaves a waiter holding a lock on a file nobody else sees.
bool StillNamedByPath(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

bool FileLock::Acquire(const std::string& path, unsigned mode) { return Lock(path, mode, true) == Outcome::kLocked; }

bool FileLock::TryAcquire(const std::string& path, unsigned mode) {
  return Lock(path, mode, false) == Outcome::kLocked;
}

bool FileLock::AcquireWithin(const std::string& path, std::chrono::milliseconds timeout, unsigned mode) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause(1);
  for (;;) {
    const Outcome outcome = Lock(path, mode, false);
    if (outcome != Outcome::kBusy) return outcome == Outcome::kLocked;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
}

FileLock::Outcome FileLock::Lock(const std::string& path, unsigned mode, bool wait) {
  Release();
  // A file deleted under a waiter is opened again; a bound keeps a file that
  // is deleted over and over from holding the caller for ever.
  for (int round = 0; round < 100; ++round) {
    ScopedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!fd) return Outcome::kCannotOpen;
    int result;
    do {
      result = ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return errno == EWOULDBLOCK ? Outcome::kBusy : Outcome::kCannotOpen;
    if (!StillNamedByPath(fd.get(), path)) continue;
    fd_ = std::move(fd);
    path_ = path;
    return Outcome::kLocked;
  }
  return Outcome::kBusy;
}

// Closing the last descriptor drops the flock.
void FileLock::Release() { fd_.reset(); }

void FileLock::ReleaseAndDelete() {
  if (!fd_) return;
  ::unlink(path_.c_str());
  fd_.reset();
}

}  // namespace parlevox
