// An exclusive advisory lock on a lock file, shared by processes and threads.
// It belongs to the open file, so the kernel drops it when the holder dies.
#pragma once

#include <chrono>
#include <string>

#include "base/scoped_resource.h"

namespace parlevox {

enum class LockResult {
  kAcquired,
  kBusy,    // another holder kept it for the whole wait
  kFailed,  // the lock file cannot be opened, or is not a regular file
};

class FileLock {
 public:
  FileLock() = default;

  // Opens the lock file, creating it with the mode when missing and never
  // following a symbolic link, and takes the lock, waiting at most the time
  // (zero: one try). A lock file this process owns gets exactly the mode, so
  // that a file left with looser rights by an older version is tightened.
  LockResult Acquire(const std::string& path, unsigned mode, std::chrono::milliseconds timeout);
  // One try: true when this object now holds the lock.
  bool TryAcquire(const std::string& path, unsigned mode = 0600) {
    return Acquire(path, mode, std::chrono::milliseconds(0)) == LockResult::kAcquired;
  }
  void Release();
  // Deletes the lock file while still holding the lock, then releases it, so
  // that the file exists only while someone holds it. A waiter that had opened
  // the deleted file notices and opens the path again.
  void ReleaseAndDelete();
  bool IsHeld() const { return fd_.is_valid(); }

 private:
  LockResult AcquireOnce(const std::string& path, unsigned mode, std::chrono::milliseconds timeout);

  ScopedFd fd_;
  std::string path_;
};

}  // namespace parlevox
