// The colour of one pixel of a drawn picture, and whether two are alike.
#pragma once

#include <cairo.h>

namespace parlevox::testing {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

// Whether no channel of a and b differs by more than tolerance.
bool Near(Rgb a, Rgb b, int tolerance);

// The pixel at x, y of an RGB24 or ARGB32 image.
Rgb PixelAt(cairo_surface_t* image, int x, int y);

}  // namespace parlevox::testing
