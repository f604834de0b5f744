// Owners of the Cairo objects the wizard draws with (Cairo has no g_autoptr).
#pragma once

#include <cairo.h>

#include "base/scoped_resource.h"

namespace parlevox {

using ScopedCairo = ScopedPointer<cairo_t, cairo_destroy>;
using ScopedCairoPattern = ScopedPointer<cairo_pattern_t, cairo_pattern_destroy>;
using ScopedCairoSurface = ScopedPointer<cairo_surface_t, cairo_surface_destroy>;

}  // namespace parlevox
