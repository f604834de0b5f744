/*
 * Counts the pixels across a vertical edge that match neither side, sampling the two end pixels as
 * references and comparing channel by channel.
 */
#include "support/edge_blur.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace parlevox::testing {
namespace {

std::uint32_t Pixel(cairo_surface_t* image, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

bool Differs(std::uint32_t a, std::uint32_t b, int tolerance) {
  // The shifts pick blue, green and red; the top byte is left out because RGB24 leaves it
  // undefined.
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
      return true;
    }
  }
  return false;
}

}  // namespace

int EdgeBlur(cairo_surface_t* image, int y, int x_from, int x_to, int tolerance) {
  cairo_surface_flush(image);
  const std::uint32_t left = Pixel(image, x_from, y);
  const std::uint32_t right = Pixel(image, x_to, y);
  int blurred = 0;
  for (int x = x_from; x <= x_to; ++x) {
    const std::uint32_t pixel = Pixel(image, x, y);
    // Both tests must hold, so a pixel close to either flat colour is not counted, and neither are
    // the two end pixels.
    if (Differs(pixel, left, tolerance) && Differs(pixel, right, tolerance)) ++blurred;
  }
  return blurred;
}

int MarkEdgeBlur(cairo_surface_t* image, double device_resolution, int left, int top) {
  // At 432 pixels per inch the scale is 2, giving row top + 396 and x from left + 168 to left +
  // 200.
  const double scale = device_resolution / 216.0;
  return EdgeBlur(image, top + static_cast<int>(198 * scale), left + static_cast<int>(84 * scale),
                  left + static_cast<int>(100 * scale));
}

}  // namespace parlevox::testing
