#include "startup/wizard_setup.h"

#include "wizard/run_wizard.h"

namespace parlevox {

std::uint32_t WizardSetupRunner::RunWizard(const SetupParameters& parameters) {
  return parlevox::RunWizard(parameters);
}

}  // namespace parlevox
