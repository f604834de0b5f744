// The window system (GTK, GDK, Cairo, Pango and the libraries they load) is
// kept out of a run that shows no window: its part of the program is a
// module of its own, loaded on first use, that registers what it offers as
// it loads. Programs that link that part in register it at start instead.
#pragma once

#include <string>

#include "platform/message_box.h"

namespace parlevox {

struct WindowSystem {
  // Opens the display on the calling thread once; whether it is open and
  // this is that thread.
  bool (*display_available)();
  // A message box over owner_window (a GtkWindow*, may be null), details
  // (may be empty) as its secondary text; blocks until answered.
  MessageBoxAnswer (*run_message_box)(void* owner_window, const std::string& text, const std::string& details,
                                      const std::string& caption, MessageBoxIcon icon, MessageBoxButtons buttons);
};

// Called by the window system's part as it loads.
void RegisterWindowSystem(const WindowSystem& system);
// The registered window system, loading its module on first use; null when
// it cannot be loaded (logged once).
const WindowSystem* GetWindowSystem();
// Why GetWindowSystem has none, in the loader's words ("libgtk-3.so.0: cannot
// open shared object file: ..."); empty when it has one.
std::string WindowSystemLoadError();

}  // namespace parlevox
