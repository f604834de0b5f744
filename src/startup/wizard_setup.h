// The wizard installation: the window, or its terminal face without a display.
#pragma once

#include "startup/run_services.h"

namespace parlevox {

class WizardSetupRunner : public WizardRunner {
 public:
  // RunWizard of the wizard layer: the setup manager's result.
  std::uint32_t RunWizard(const SetupParameters& parameters) override;
  // MoveWizardToTerminalEmulator of the wizard layer.
  std::optional<std::uint32_t> MoveToTerminalEmulator(const std::vector<std::string>& options) override;
};

}  // namespace parlevox
