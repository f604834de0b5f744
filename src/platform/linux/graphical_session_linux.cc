#include "platform/graphical_session.h"

#include <cstdlib>

#include "platform/window_system.h"

namespace parlevox {
namespace {

bool VariableSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

// Without a display to open the window system is not even loaded.
GraphicalSession OpenGraphicalSession() {
  if (!VariableSet("DISPLAY") && !VariableSet("WAYLAND_DISPLAY")) return GraphicalSession::kNoDisplay;
  const WindowSystem* system = GetWindowSystem();
  if (system == nullptr) return GraphicalSession::kNoWindowSystem;
  return system->display_available() ? GraphicalSession::kOpen : GraphicalSession::kNotOpened;
}

bool GraphicalSessionAvailable() { return OpenGraphicalSession() == GraphicalSession::kOpen; }

}  // namespace parlevox
