// The wizard's pictures and icons, compiled in as a GResource bundle that the
// build renders from resources/*.svg.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "wizard/cairo_owners.h"

namespace parlevox {

// The sizes of the window icon in the bundle, smallest first.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 96, 128, 192, 256};

// The picture of a language ("ru", "en", "tr" or "uk", compared exactly),
// decoded: 1084 by 558 pixels drawn for 216 pixels per inch, or with density
// 2 the same picture in 2168 by 1116 pixels for 432. Empty for any other
// language or density, or when the bundle's PNG cannot be decoded.
ScopedCairoSurface LoadPicture(std::string_view language, int density = 1);

// The window icon at one of kIconSizes; a new reference, null when the size
// is not in the bundle.
GdkPixbuf* LoadIcon(int size);

}  // namespace parlevox
