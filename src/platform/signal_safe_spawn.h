// A program start prepared in advance, so that a signal handler can do it:
// the path is copied when prepared, the start itself only makes
// async-signal-safe calls.
#pragma once

#include <cstddef>
#include <string>

namespace parlevox {

class PreparedProcess {
 public:
  static constexpr std::size_t kMaxPath = 4096;
  static constexpr std::size_t kMaxEnvironment = 4096;  // entries passed on; the rest are dropped

  // Copies the program's path and the environment entry ("NAME=value") the
  // child gets in addition. False when either is empty, too long, or the
  // entry has no '='.
  bool Prepare(const std::string& path, const std::string& extra_environment);
  bool IsPrepared() const { return path_[0] != '\0'; }

  // Starts the program with argv {path} and this process's environment at
  // this moment, a variable of the extra entry's name replaced by it; default
  // signal handling, no blocked signals, no descriptors beyond the standard
  // streams. Async-signal-safe. The process id, or -1.
  int Start();

  // Waits at most timeout_ms for the process to end and reaps it; false when
  // it still runs. Async-signal-safe.
  static bool WaitForExit(int pid, int timeout_ms);

 private:
  char path_[kMaxPath] = {};
  char extra_[256] = {};
  std::size_t extra_name_size_ = 0;  // including the '='
  char* arguments_[2] = {};
  char* environment_[kMaxEnvironment + 2] = {};
};

}  // namespace parlevox
