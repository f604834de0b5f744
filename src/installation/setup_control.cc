#include "installation/setup_control.h"

namespace parlevox {

void SetupControl::Stop() {
  {
    std::lock_guard guard(state_lock_);
    stopped_ = true;
  }
  stop_requested_.notify_all();
}

bool SetupControl::IsStopped() const {
  std::lock_guard guard(state_lock_);
  return stopped_;
}

bool SetupControl::WaitForStop(std::chrono::milliseconds timeout) const {
  std::unique_lock guard(state_lock_);
  return stop_requested_.wait_for(guard, timeout, [this] { return stopped_; });
}

}  // namespace parlevox
