#include "wizard/run_wizard.h"

#include "base/logging.h"
#include "platform/graphical_session.h"
#include "wizard/terminal_face.h"
#include "wizard/window_face.h"

namespace parlevox {
namespace {

WindowFace window_face = nullptr;

}  // namespace

void RegisterWindowFace(WindowFace face) { window_face = face; }

std::uint32_t RunWizard(const SetupParameters& parameters) {
  // Opening the display loads the window system, which registers the window.
  if (GraphicalSessionAvailable() && window_face != nullptr) return window_face(parameters);
  LogLine("RunWizard: no display; the installation is shown on the terminal");
  TerminalFace face(parameters);
  return face.Run();
}

}  // namespace parlevox
