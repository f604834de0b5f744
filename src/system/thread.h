// Thin threading wrappers: a thread object whose Run gives the exit code and a
// manual-reset event. Locks are standard mutexes owned by the object they
// protect, entered through std::lock_guard; the wizard's single-instance
// guard is a file lock that the kernel drops with its process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace parlevox {

// A thread that runs the object's Run. The owner must Wait before destroying it.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual ~Thread();

  // Starts Run on a new thread; false when already started or the thread cannot be created.
  bool Start();
  // Waits without time limit; returns Run's result, or nullopt when never started.
  std::optional<std::uint32_t> Wait();
  bool IsStarted() const { return thread_.joinable() || finished_; }

 protected:
  virtual std::uint32_t Run() = 0;

 private:
  std::thread thread_;
  std::uint32_t exit_code_ = 0;
  bool finished_ = false;
};

// A manual-reset event: stays signalled until Reset.
class Event {
 public:
  explicit Event(bool initially_signalled = false) : signalled_(initially_signalled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  void Wait() const;
  // True when signalled within the time.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool signalled_;
};

}  // namespace parlevox
