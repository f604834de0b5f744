// Thin threading wrappers: a thread object whose Run gives the exit code, a
// manual-reset event, a mutex, and the lock-with-scope-guard convention.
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

// A mutex owned by one thread at a time; destroying it while another thread
// waits is the owner's error, destroying it unowned is harmless.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() { mutex_.lock(); }
  bool TryLock() { return mutex_.try_lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Locks are owned by the object they protect and entered through scope guards.
using CriticalSection = std::recursive_mutex;
using ScopedCriticalSection = std::lock_guard<std::recursive_mutex>;

}  // namespace parlevox
