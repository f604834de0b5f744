/*
 * Puts the result of opening a graphical session into words for the run log, adding the loader's
 * error or the display's name in brackets for the two cases that have such a detail.
 */
#include "wizard/window_absence.h"

#include <cstdlib>

#include "platform/window_system.h"

namespace parlevox {

std::string WindowAbsenceReason(GraphicalSession session) {
  switch (session) {
    case GraphicalSession::kOpen:
      return {};
    case GraphicalSession::kNoDisplay:
      return "no display";
    case GraphicalSession::kNoWindowSystem:
      return "the window system cannot be loaded [" + WindowSystemLoadError() + "]";
    case GraphicalSession::kNotOpened: {
      const char* display = std::getenv("DISPLAY");
      // An empty DISPLAY counts as unset, so the Wayland name is shown instead; with neither set
      // the brackets stay empty.
      if (display == nullptr || display[0] == '\0') display = std::getenv("WAYLAND_DISPLAY");
      return std::string("the display cannot be opened [") + (display != nullptr ? display : "") + "]";
    }
  }
  return "no window";
}

}  // namespace parlevox
