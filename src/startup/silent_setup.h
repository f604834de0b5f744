// The silent installation: the setup manager on its worker thread, no listener.
#pragma once

#include "startup/run_services.h"

namespace parlevox {

class SilentSetupRunner : public SetupRunner {
 public:
  // Starts the manager in silent mode, waits for its worker without time
  // limit and returns its result; 1 (logged) when the thread cannot start.
  std::uint32_t RunSilent(const SetupParameters& parameters) override;
};

}  // namespace parlevox
