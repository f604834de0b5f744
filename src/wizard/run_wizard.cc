#include "wizard/run_wizard.h"

#include "base/logging.h"
#include "platform/graphical_session.h"
#include "wizard/setup_dialog.h"
#include "wizard/terminal_face.h"

namespace parlevox {

std::uint32_t RunWizard(const SetupParameters& parameters) {
  if (GraphicalSessionAvailable()) {
    SetupDialog dialog(parameters);
    return dialog.Run();
  }
  LogLine("RunWizard: no display; the installation is shown on the terminal");
  TerminalFace face(parameters);
  return face.Run();
}

}  // namespace parlevox
