// Only one installation wizard per login session: an exclusive lock on a file
// named after the session in the runtime folder. The kernel drops the lock
// when the holder dies, so a killed wizard never blocks the next one.
#pragma once

#include <string>

#include "platform/file_lock.h"

namespace parlevox {

class SingleInstanceGuard {
 public:
  SingleInstanceGuard() = default;
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;
  ~SingleInstanceGuard();  // releases

  // True when this object now holds the guard (also when it already did);
  // false when another holder has it or the lock file cannot be opened.
  bool Acquire();
  void Release();

  // The identifier followed by "SessionId-" and the session id; the identifier
  // alone when the session id is unknown or unusable in a file name.
  static std::string Name();

 private:
  FileLock lock_;
};

}  // namespace parlevox
