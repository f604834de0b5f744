#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace parlevox {

bool FileLock::Acquire(const std::string& path, unsigned mode) { return Lock(path, mode, true); }

bool FileLock::TryAcquire(const std::string& path, unsigned mode) { return Lock(path, mode, false); }

bool FileLock::Lock(const std::string& path, unsigned mode, bool wait) {
  Release();
  ScopedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd) return false;
  int result;
  do {
    result = ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  fd_ = std::move(fd);
  return true;
}

// Closing the last descriptor drops the flock.
void FileLock::Release() { fd_.reset(); }

}  // namespace parlevox
