/*
 * Reads single pixels out of cairo image memory and compares colours channel by channel, with a
 * difference equal to the tolerance still counting as near.
 */
#include "support/pixel_colour.h"

#include <cstdint>
#include <cstdlib>

namespace parlevox::testing {

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

Rgb PixelAt(cairo_surface_t* image, int x, int y) {
  // Pending drawing must reach the image before its memory is read directly.
  cairo_surface_flush(image);
  const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

}  // namespace parlevox::testing
