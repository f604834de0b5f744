#include "startup/silent_setup.h"

#include "base/logging.h"
#include "installation/setup_manager.h"

namespace parlevox {

std::uint32_t SilentSetupRunner::RunSilent(const SetupParameters& parameters) {
  SetupManager manager(nullptr, parameters, /*silent=*/true);
  if (!manager.Start()) {
    LogLine("RunSetup: the setup manager's thread cannot be started");
    return 1;
  }
  return manager.Wait().value_or(1);
}

}  // namespace parlevox
