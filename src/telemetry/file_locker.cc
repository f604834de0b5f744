#include "telemetry/file_locker.h"

#include "base/logging.h"

namespace parlevox {

FileLocker::FileLocker(const std::string& path, LockRetry retry) {
  const std::string lock_path = path + ".lock";
  for (int attempt = 0; attempt < retry.attempts; ++attempt) {
    if (lock_.AcquireWithin(lock_path, retry.interval)) return;
  }
  LogLine("FileLocker: lock not obtained [%s]", lock_path.c_str());
}

FileLocker::~FileLocker() { lock_.ReleaseAndDelete(); }

}  // namespace parlevox
