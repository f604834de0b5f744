#include "installation/setup_control.h"

namespace parlevox {

void SetupControl::Stop() {
  std::lock_guard guard(state_lock_);
  stopped_ = true;
}

bool SetupControl::IsStopped() const {
  std::lock_guard guard(state_lock_);
  return stopped_;
}

}  // namespace parlevox
