// Access to the user's graphical display.
#pragma once

namespace parlevox {

enum class GraphicalSession {
  kOpen,            // windows can be shown from the calling thread
  kNoDisplay,       // neither DISPLAY nor WAYLAND_DISPLAY names one
  kNoWindowSystem,  // its module cannot be loaded (WindowSystemLoadError says why)
  kNotOpened,       // the window library cannot open the display, or another thread did
};

// Opens the display named by DISPLAY or WAYLAND_DISPLAY (tried once per
// process, on the first calling thread, which alone may then show windows).
// The process's number formatting stays in the C locale; only message
// translations follow the user's locale.
GraphicalSession OpenGraphicalSession();

// Whether OpenGraphicalSession gives kOpen.
bool GraphicalSessionAvailable();

}  // namespace parlevox
