// How soft a vertical edge of a picture is drawn: the pixels between the two
// flat colours on either side of it. A picture blown up from fewer pixels
// shows more of them than one drawn from enough.
#pragma once

#include <cairo.h>

namespace parlevox::testing {

// Along row y of an RGB24 or ARGB32 image, from x_from (left of the edge) to
// x_to (right of it): how many pixels differ from both the colour at x_from
// and the colour at x_to by more than tolerance in some channel.
int EdgeBlur(cairo_surface_t* image, int y, int x_from, int x_to, int tolerance = 16);

// The edge the wizard's tests look at: the left side of the white square in
// the product's mark, which lies at x 92 (from 84 to 100) on row 198 of the
// picture drawn for 216 pixels per inch, in an image of the page drawn for
// device_resolution with its top left corner at left, top.
int MarkEdgeBlur(cairo_surface_t* image, double device_resolution, int left = 0, int top = 0);

}  // namespace parlevox::testing
