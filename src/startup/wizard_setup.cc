/*
 * Forwards the WizardRunner interface to the wizard layer's free functions.
 */
#include "startup/wizard_setup.h"

#include "wizard/run_wizard.h"
#include "wizard/terminal_emulator_run.h"

namespace parlevox {

std::uint32_t WizardSetupRunner::RunWizard(const SetupParameters& parameters) {
  // Without the namespace this would call the method itself and recurse without end.
  return parlevox::RunWizard(parameters);
}

std::optional<std::uint32_t> WizardSetupRunner::MoveToTerminalEmulator(const std::vector<std::string>& options) {
  return MoveWizardToTerminalEmulator(options);
}

}  // namespace parlevox
