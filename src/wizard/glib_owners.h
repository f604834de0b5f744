// Owners of the GLib objects that the wizard keeps in members, where
// g_autoptr cannot be used.
#pragma once

#include <glib.h>

#include "base/scoped_resource.h"

namespace parlevox {

using ScopedMainLoop = ScopedPointer<GMainLoop, g_main_loop_unref>;

// A source that its owner attached: taken off its context, then released.
inline void DestroySource(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}
using ScopedAttachedSource = ScopedPointer<GSource, DestroySource>;

}  // namespace parlevox
