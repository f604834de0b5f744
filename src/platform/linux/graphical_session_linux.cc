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
bool GraphicalSessionAvailable() {
  if (!VariableSet("DISPLAY") && !VariableSet("WAYLAND_DISPLAY")) return false;
  const WindowSystem* system = GetWindowSystem();
  return system != nullptr && system->display_available();
}

}  // namespace parlevox
