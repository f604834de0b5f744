// An exclusive advisory lock on a lock file, shared by processes and threads.
// It belongs to the open file, so the kernel drops it when the holder dies.
#pragma once

#include <chrono>
#include <string>

#include "base/scoped_resource.h"

namespace parlevox {

class FileLock {
 public:
  FileLock() = default;

  // Creates the lock file when missing (with the given mode) and waits for the lock.
  // False when the file cannot be opened.
  bool Acquire(const std::string& path, unsigned mode = 0600);
  // As Acquire, but returns false at once when another holder has the lock.
  bool TryAcquire(const std::string& path, unsigned mode = 0600);
  // As TryAcquire, tried again every few milliseconds while another holder
  // has the lock, until the timeout has passed. False at once when the file
  // cannot be opened.
  bool AcquireWithin(const std::string& path, std::chrono::milliseconds timeout, unsigned mode = 0600);
  void Release();
  // Deletes the lock file while still holding the lock, then releases it, so
  // that the file exists only while someone holds it. A waiter that had opened
  // the deleted file notices and opens the path again.
  void ReleaseAndDelete();
  bool IsHeld() const { return fd_.is_valid(); }

 private:
  enum class Outcome { kLocked, kBusy, kCannotOpen };
  Outcome Lock(const std::string& path, unsigned mode, bool wait);
  ScopedFd fd_;
  std::string path_;
};

}  // namespace parlevox
