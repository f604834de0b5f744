// Access to the user's graphical display.
#pragma once

namespace parlevox {

// Whether windows can be shown from the calling thread: DISPLAY or
// WAYLAND_DISPLAY names a display, the window library opened it (tried once
// per process, on the first calling thread), and the caller is that thread.
// The process's number formatting stays in the C locale; only message
// translations follow the user's locale.
bool GraphicalSessionAvailable();

}  // namespace parlevox
