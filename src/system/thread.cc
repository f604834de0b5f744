/*
 * Runs a subclass's Run on its own thread and provides a flag that threads can wait on. The worker
 * writes the exit code and Wait reads it only after the join, so it needs no lock. The event's
 * flag is guarded by its mutex, and waiters recheck it after each wake-up.
 */
#include "system/thread.h"

#include <system_error>

#include "platform/crash_signals.h"

namespace parlevox {

// Derived members are already destroyed here, so Run must have ended before destruction begins.
Thread::~Thread() {
  // The owner waits before destroying; joining here only guards a missed Wait.
  if (thread_.joinable()) thread_.join();
}

bool Thread::Start() {
  if (IsStarted()) return false;
  try {
    thread_ = std::thread([this] {
      const ScopedCrashStack crash_stack;  // a stack overflow here still reaches the crash handler
      exit_code_ = Run();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::optional<std::uint32_t> Thread::Wait() {
  if (thread_.joinable()) {
    thread_.join();
    finished_ = true;
  }
  if (!finished_) return std::nullopt;
  return exit_code_;
}

void Event::Set() {
  {
    std::lock_guard guard(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void Event::Reset() {
  std::lock_guard guard(mutex_);
  signalled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard guard(mutex_);
  return signalled_;
}

void Event::Wait() const {
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [this] { return signalled_; });
}

bool Event::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock guard(mutex_);
  return changed_.wait_for(guard, timeout, [this] { return signalled_; });
}

}  // namespace parlevox
