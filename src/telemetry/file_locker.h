// The lock that serialises every load and store of an events file between
// the program's processes: an exclusive lock on the file's name plus ".lock",
// which exists only while someone holds it. A holder that dies loses the lock
// with its process, so a left-over lock file never blocks.
#pragma once

#include <chrono>
#include <string>

#include "platform/file_lock.h"

namespace parlevox {

struct LockRetry {
  int attempts = 5;
  std::chrono::milliseconds interval{2000};  // each attempt waits this long for the holder
};

class FileLocker {
 public:
  // Takes the lock of the file at path; the caller asks IsHeld. Logs when the
  // lock could not be had.
  explicit FileLocker(const std::string& path, LockRetry retry = {});
  FileLocker(const FileLocker&) = delete;
  FileLocker& operator=(const FileLocker&) = delete;
  // Deletes the lock file and releases the lock.
  ~FileLocker();

  bool IsHeld() const { return lock_.IsHeld(); }

 private:
  FileLock lock_;
};

}  // namespace parlevox
