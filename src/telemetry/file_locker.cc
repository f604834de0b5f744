#include "telemetry/file_locker.h"

#include "base/logging.h"

namespace parlevox {

FileLocker::FileLocker(const std::string& path, LockRetry retry) {
  const std::string lock_path = path + ".lock";
  for (int attempt = 0; attempt < retry.attempts; ++attempt) {
    const LockResult result = lock_.Acquire(lock_path, 0600, retry.interval);
    if (result == LockResult::kAcquired) return;
    if (result == LockResult::kFailed) break;  // a lock file that cannot be made is no busy lock
  }
  LogLine("FileLocker: lock not obtained [%s]", lock_path.c_str());
}

FileLocker::~FileLocker() { lock_.ReleaseAndDelete(); }

}  // namespace parlevox
