/*
 * Picks the wizard's face at run time: the registered window function if a display opens,
 * otherwise the terminal, with the reason logged.
 */
#include "wizard/run_wizard.h"

#include "base/logging.h"
#include "platform/graphical_session.h"
#include "wizard/terminal_face.h"
#include "wizard/window_absence.h"
#include "wizard/window_face.h"

namespace parlevox {
namespace {

// Null is a constant initializer, set before dynamic initializers run, so a registration made from
// one is not overwritten.
WindowFace window_face = nullptr;

}  // namespace

void RegisterWindowFace(WindowFace face) { window_face = face; }

std::uint32_t RunWizard(const SetupParameters& parameters) {
  // Opening the display loads the window system, which registers the window.
  const GraphicalSession session = OpenGraphicalSession();
  if (session == GraphicalSession::kOpen && window_face != nullptr) return window_face(parameters);
  const std::string reason =
      session == GraphicalSession::kOpen ? "the window system has no wizard window" : WindowAbsenceReason(session);
  LogLine("RunWizard: %s; the installation is shown on the terminal", reason.c_str());
  TerminalFace face(parameters);
  return face.Run();
}

}  // namespace parlevox
