#include "platform/interrupt_watch.h"

#include <glib-unix.h>
#include <signal.h>

#include <utility>

namespace parlevox {

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : on_interrupt_(std::move(on_interrupt)) {
  source_ = g_unix_signal_add(
      SIGINT,
      [](gpointer data) -> gboolean {
        static_cast<InterruptWatch*>(data)->on_interrupt_();
        return G_SOURCE_CONTINUE;
      },
      this);
}

InterruptWatch::~InterruptWatch() {
  if (source_ != 0) g_source_remove(source_);
  // GLib keeps its own handler installed; an interrupt from now on ends the program again.
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace parlevox
