// An exclusive advisory lock on a lock file, shared by processes and threads.
// It belongs to the open file, so the kernel drops it when the holder dies.
#pragma once

#include <string>

namespace parlevox {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Creates the lock file when missing (with the given mode) and waits for the lock.
  // False when the file cannot be opened.
  bool Acquire(const std::string& path, unsigned mode = 0600);
  // As Acquire, but returns false at once when another holder has the lock.
  bool TryAcquire(const std::string& path, unsigned mode = 0600);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }

 private:
  bool Lock(const std::string& path, unsigned mode, bool wait);
  int fd_ = -1;
};

// Replaces the file's content at once: writes a temporary file beside it,
// syncs it and renames it over the target. False on any failure; the target
// is then unchanged.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode = 0600);

}  // namespace parlevox
