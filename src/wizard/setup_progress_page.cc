/*
 * Keeps the state of the picture and the bar, and paints both from it with Cairo. The setters
 * store a value and then ask the PageView for a repaint; the colours and shapes are worked out
 * later, in Paint or its two halves. Create sets the sizes that all painting depends on, and most
 * bar calls before it are ignored, though a range, a notice or the reduced motion flag given
 * earlier is kept. The marquee's position lives outside the page, in two file-level variables that
 * its painting advances.
 */
#include "wizard/setup_progress_page.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "base/logging.h"

namespace parlevox {
namespace {

constexpr double kPictureResolution = 216.0;  // of the pictures at density 1
constexpr int kHighDensity = 2;
constexpr int kNoPictureWidth = 100;
constexpr int kNoPictureHeight = 20;

struct Colour {
  double red, green, blue;
};
constexpr Colour kBackground = {26 / 255.0, 19 / 255.0, 35 / 255.0};
constexpr Colour kGreen = {54 / 255.0, 177 / 255.0, 77 / 255.0};

// The marquee's step counter and segment width, shared by every page of the process.
std::uint32_t g_marquee_paints = 0;
// Stays -1 until the first moving marquee is painted, which derives it from the strip's width at
// that moment; later widths do not change it.
int g_marquee_segment = -1;

void SetColour(cairo_t* cr, Colour colour) { cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue); }

void FillRectangle(cairo_t* cr, int x, int y, int width, int height) {
  // Cairo would draw a negative width to the other side of x, so such sizes are dropped here. The
  // marquee relies on it: with the segment at the left end, the gradient before it has a width
  // below zero.
  if (width <= 0 || height <= 0) return;
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

// A horizontal gradient from the background at from_x to the green at to_x,
// repeated beyond; nothing when the two points are the same.
void FillGradient(cairo_t* cr, int from_x, int to_x, int middle, int x, int y, int width, int height) {
  if (from_x == to_x) return;
  const ScopedCairoPattern gradient(cairo_pattern_create_linear(from_x, middle, to_x, middle));
  cairo_pattern_add_color_stop_rgb(gradient.get(), 0, kBackground.red, kBackground.green, kBackground.blue);
  cairo_pattern_add_color_stop_rgb(gradient.get(), 1, kGreen.red, kGreen.green, kGreen.blue);
  cairo_pattern_set_extend(gradient.get(), CAIRO_EXTEND_REPEAT);
  cairo_set_source(cr, gradient.get());
  FillRectangle(cr, x, y, width, height);
}

// The language's picture at the screen's resolution (pixels per inch times
// the display's device scale), the size the picture has at 216 pixels per
// inch scaled to it. Drawn from the high-density picture above 216, so that
// the picture is only ever made smaller. Empty without a picture.
ScopedCairoSurface PictureForScreen(const std::string& language, double pixels_per_inch, int device_scale) {
  const double device_resolution = pixels_per_inch * device_scale;
  // 96 pixels per inch at device scale 2 gives 192 and the normal picture; at device scale 3 it
  // gives 288 and the high-density one.
  const int density = device_resolution > kPictureResolution ? kHighDensity : 1;
  ScopedCairoSurface picture = LoadPicture(language, density);
  if (!picture) return picture;
  // At exactly 216 or 432 the loaded pixels already fit, so they are used without resampling.
  if (device_resolution == kPictureResolution * density) {
    cairo_surface_set_device_scale(picture.get(), device_scale, device_scale);
    return picture;
  }
  const double scale = device_resolution / kPictureResolution;
  const int source_width = cairo_image_surface_get_width(picture.get());
  const int source_height = cairo_image_surface_get_height(picture.get());
  // A high-density picture 1000 pixels wide, shown at 288, becomes 1000 / 2 * 1.333, cut to 666
  // pixels.
  const int width = static_cast<int>(source_width / density * scale);
  const int height = static_cast<int>(source_height / density * scale);
  ScopedCairoSurface scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  {
    const ScopedCairo cr(cairo_create(scaled.get()));
    // Separate factors for the two directions, taken from the truncated sizes, make the picture
    // fill the new surface to its last row and column.
    cairo_scale(cr.get(), static_cast<double>(width) / source_width, static_cast<double>(height) / source_height);
    cairo_set_source_surface(cr.get(), picture.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
    cairo_paint(cr.get());
  }
  // Set only after the drawing, which counts in raw pixels. From here on Cairo places the surface
  // in logical pixels, so 1332 pixels at device scale 2 cover 666.
  cairo_surface_set_device_scale(scaled.get(), device_scale, device_scale);
  return scaled;
}

}  // namespace

void SetupProgressPage::Create(const std::string& language, double pixels_per_inch, int device_scale, PageView* view) {
  view_ = view;
  // The sizes below are divided by the device scale, so it must be at least 1.
  device_scale = std::max(device_scale, 1);
  pictures_.clear();
  current_ = 0;
  if (ScopedCairoSurface picture = PictureForScreen(language, pixels_per_inch, device_scale)) {
    pictures_.push_back(std::move(picture));
  }
  // Cairo reports a surface it could not create through its status and not through a null pointer,
  // so both are checked before the size is read.
  if (!pictures_.empty() && cairo_surface_status(pictures_.front().get()) == CAIRO_STATUS_SUCCESS) {
    width_ = cairo_image_surface_get_width(pictures_.front().get()) / device_scale;
    picture_height_ = cairo_image_surface_get_height(pictures_.front().get()) / device_scale;
    // The strip is measured in logical pixels, without the device scale: 23 at 96 pixels per inch,
    // 34 at 144 (34.5 cut).
    height_ = picture_height_ + static_cast<int>(kStripHeightAt96 * pixels_per_inch / 96.0);
  } else {
    pictures_.clear();
    LogLine("Background image wasn't loaded");
    width_ = kNoPictureWidth;
    height_ = kNoPictureHeight;
    picture_height_ = 0;
  }
  created_ = true;
  if (view_ != nullptr) view_->InvalidatePage();
}

void SetupProgressPage::SetMarquee(bool on) {
  // A hidden bar does not come back as a marquee: SetPosition or SetMarquee(false) has to make it
  // determinate first.
  if (!created_ || (on && mode_ == BarMode::kNone)) return;
  mode_ = on ? BarMode::kMarquee : BarMode::kDeterminate;
  if (view_ == nullptr) return;
  view_->SetAnimating(on && !reduced_motion_);
  view_->InvalidateStrip();
}

// A change while the marquee shows takes effect at once; otherwise the flag is only stored and
// read when the marquee is next turned on.
void SetupProgressPage::SetReducedMotion(bool reduced) {
  if (reduced == reduced_motion_) return;
  reduced_motion_ = reduced;
  if (mode_ != BarMode::kMarquee || view_ == nullptr) return;
  view_->SetAnimating(!reduced);
  view_->InvalidateStrip();
}

void SetupProgressPage::SetPosition(std::int32_t value) {
  if (!created_) return;
  mode_ = BarMode::kDeterminate;
  // Stored as given, even outside the range; reading and PaintBar clamp it, so a later SetRange
  // applies to the same value.
  position_ = value;
  if (view_ == nullptr) return;
  view_->SetAnimating(false);
  view_->InvalidateStrip();
}

void SetupProgressPage::SetRange(std::int32_t minimum, std::int32_t maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  // A new range is a determinate bar's: a marquee stops.
  if (mode_ == BarMode::kMarquee) SetMarquee(false);
}

// A later SetPosition shows the bar again, but the picture timer stays stopped, as PageView has no
// call to start it.
void SetupProgressPage::HideBar() {
  if (!created_) return;
  mode_ = BarMode::kNone;
  if (view_ == nullptr) return;
  view_->StopPictureTimer();
  view_->SetAnimating(false);
  view_->InvalidateStrip();
}

void SetupProgressPage::ShowNotice(const std::string& text) {
  if (text == notice_) return;
  notice_ = text;
  if (created_ && view_ != nullptr) view_->InvalidateStrip();
}

BarReading SetupProgressPage::reading() const {
  BarReading reading;
  reading.busy = mode_ == BarMode::kMarquee;
  if (mode_ != BarMode::kDeterminate || maximum_ <= minimum_) return reading;
  // The 64-bit arithmetic keeps both the difference and the product by 100 from overflowing,
  // whatever the range. 32768 of 0..65535 gives 3276800 / 65535, so 50.
  const std::int64_t done = std::clamp(position_, minimum_, maximum_) - std::int64_t{minimum_};
  reading.percent = static_cast<int>(done * 100 / (std::int64_t{maximum_} - minimum_));
  return reading;
}

void SetupProgressPage::AdvancePicture() {
  if (pictures_.empty()) return;
  current_ = (current_ + 1) % pictures_.size();
  if (view_ != nullptr) view_->InvalidatePage();
}

void SetupProgressPage::Paint(cairo_t* cr) const {
  PaintPicture(cr);
  PaintStrip(cr);
}

void SetupProgressPage::PaintPicture(cairo_t* cr) const {
  cairo_save(cr);
  SetColour(cr, kBackground);
  FillRectangle(cr, 0, 0, width_, picture_height_);
  if (current_ < pictures_.size()) {
    cairo_set_source_surface(cr, pictures_[current_].get(), 0, 0);
    FillRectangle(cr, 0, 0, width_, picture_height_);
  }
  cairo_restore(cr);
}

void SetupProgressPage::PaintStrip(cairo_t* cr) const {
  // Before Create both heights are 0, so nothing is painted.
  if (picture_height_ >= height_) return;
  cairo_save(cr);
  PaintBar(cr, 0, picture_height_, width_, height_);
  PaintNotice(cr, 0, picture_height_, width_, height_);
  cairo_restore(cr);
}

// White on the strip, at most half the strip high, from a small margin on the left.
void SetupProgressPage::PaintNotice(cairo_t* cr, int left, int top, int right, int bottom) const {
  if (notice_.empty() || bottom <= top || right <= left) return;
  g_autoptr(PangoLayout) layout = pango_cairo_create_layout(cr);
  g_autoptr(PangoFontDescription) font = pango_font_description_from_string("Sans");
  // An absolute size is in device units, independent of the font resolution: a strip 23 high gets
  // 11.5 pixels.
  pango_font_description_set_absolute_size(font, (bottom - top) * PANGO_SCALE / 2.0);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, notice_.c_str(), -1);
  const int margin = (bottom - top) / 2;
  // Pango takes a negative width as no limit, which would turn the ellipsis off; a very narrow
  // strip therefore gets a width of 1.
  pango_layout_set_width(layout, std::max(right - left - 2 * margin, 1) * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  int text_width = 0;
  int text_height = 0;
  pango_layout_get_pixel_size(layout, &text_width, &text_height);
  cairo_save(cr);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_clip(cr);
  cairo_move_to(cr, left + margin, top + (bottom - top - text_height) / 2.0);
  cairo_set_source_rgb(cr, 1, 1, 1);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

void SetupProgressPage::PaintBar(cairo_t* cr, int left, int top, int right, int bottom) const {
  SetColour(cr, kBackground);
  FillRectangle(cr, left, top, right - left, bottom - top);
  const int width = right - left;
  if (mode_ == BarMode::kNone || width <= 0) return;
  if (mode_ == BarMode::kMarquee) {
    PaintMarquee(cr, left, top, right, bottom);
    return;
  }
  if (maximum_ <= minimum_) return;
  // The fraction in integer arithmetic: 32768 of 0..65535 over 481 pixels fills 240.
  const std::int32_t value = std::clamp(position_, minimum_, maximum_);
  // The unsigned product must stay below 2^32; with the range 0..65535 it does up to a width of
  // 65537 pixels.
  const std::uint32_t product = static_cast<std::uint32_t>(value - minimum_) * static_cast<std::uint32_t>(width);
  const int end = left + static_cast<int>(product / static_cast<std::uint32_t>(maximum_ - minimum_));
  // The gradient is stretched to the filled part, so the bar's right edge is full green at any
  // position.
  FillGradient(cr, left, end, (top + bottom) / 2, left, top, end - left, bottom - top);
}

void SetupProgressPage::PaintMarquee(cairo_t* cr, int left, int top, int right, int bottom) const {
  if (reduced_motion_) {
    PaintStillBusy(cr, left, top, right, bottom);
    return;
  }
  const int width = right - left;
  const int middle = (top + bottom) / 2;
  // The marquee advances by paints and not by time, so extra repaints make it faster.
  const std::uint32_t step = g_marquee_paints++;
  // The cosine moves the centre from 0 to the full width and back in about 251 paints, slowing
  // down at both ends.
  const int centre = static_cast<int>((0.5 - 0.5 * std::cos(step / 40.0)) * width);
  if (g_marquee_segment < 0) g_marquee_segment = width / 20;
  const int segment = g_marquee_segment;
  // The gradient starts a fifth of the width outside the strip, so the edge is already tinted.
  // With width 481, centre 240 and segment 24 it runs from -96 to 228, about 30 % green at x = 0.
  FillGradient(cr, left - width / 5, centre - segment / 2, middle, left, top, centre - segment / 2 - left,
               bottom - top);
  FillGradient(cr, right + width / 5, centre + segment / 2, middle, left + segment / 2 + centre, top,
               right - segment / 2 - centre, bottom - top);
  SetColour(cr, kGreen);
  // One pixel wider on each side than the segment, to overlap the ends of both gradients.
  FillRectangle(cr, centre + left - segment / 2 - 1, top, segment + 2, bottom - top);
}

// Green stripes slanted across the whole strip: busy, without motion.
void SetupProgressPage::PaintStillBusy(cairo_t* cr, int left, int top, int right, int bottom) const {
  const int height = bottom - top;
  // Stripe and gap are each half a period: 23 pixels each in a strip 23 high. The minimum of 8
  // keeps the step above zero.
  const int period = std::max(2 * height, 8);
  cairo_save(cr);
  cairo_rectangle(cr, left, top, right - left, height);
  cairo_clip(cr);
  SetColour(cr, kGreen);
  // Each stripe leans right by the strip's height, so the first starts that far to the left, where
  // its top edge meets the strip's corner.
  for (int x = left - height; x < right; x += period) {
    cairo_move_to(cr, x, bottom);
    cairo_line_to(cr, x + period / 2, bottom);
    cairo_line_to(cr, x + period / 2 + height, top);
    cairo_line_to(cr, x + height, top);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace parlevox
