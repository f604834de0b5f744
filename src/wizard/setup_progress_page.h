// The wizard's only page: the language's picture and, in a strip under it,
// the progress bar (a green gradient growing from the left, or a marquee
// gliding back and forth). Painted with Cairo; the window that shows it
// (ProgressPageView) repaints it when asked and at the frame pace while the
// marquee runs.
//
//   SetupProgressPage page;
//   page.Create(UiLanguage(), 96, 1, &view);   // page.width() by page.height()
//   page.SetRange(0, 65535);
//   page.SetPosition(32768);
//   page.Paint(cr);
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wizard/progress_display.h"
#include "wizard/wizard_artwork.h"

namespace parlevox {

// What the page asks of the window that shows it.
class PageView {
 public:
  virtual ~PageView() = default;
  // The bar changed: repaint the strip and tell whoever follows the bar.
  virtual void InvalidateStrip() = 0;
  virtual void InvalidatePage() = 0;
  // Repaint the strip at the display's frame pace while on.
  virtual void SetAnimating(bool on) = 0;
  virtual void StopPictureTimer() = 0;
};

enum class BarMode { kNone = 0, kMarquee = 1, kDeterminate = 2 };

// What the bar tells assistive technology: busy (the marquee, no value), or
// the share done in whole percent (0 without a bar).
struct BarReading {
  bool busy = false;
  int percent = 0;
  bool operator==(const BarReading&) const = default;
};

// The strip's height in pixels at 96 pixels per inch: a window caption's.
inline constexpr int kStripHeightAt96 = 23;

class SetupProgressPage final : public ProgressDisplay {
 public:
  SetupProgressPage() = default;
  SetupProgressPage(const SetupProgressPage&) = delete;
  SetupProgressPage& operator=(const SetupProgressPage&) = delete;

  // Loads the language's picture and scales it once from 216 pixels per inch
  // to pixels_per_inch (times the display's device_scale, with a high-quality
  // filter), then sizes the page: the picture's width, its height plus the
  // strip. Without a picture logs "Background image wasn't loaded" and the
  // page is 100 by 20, all strip. view (not owned) may be null.
  void Create(const std::string& language, double pixels_per_inch, int device_scale, PageView* view);

  bool created() const { return created_; }
  // The page's size and the strip's top, in the window's (logical) pixels.
  int width() const { return width_; }
  int height() const { return height_; }
  int picture_height() const { return picture_height_; }
  BarMode mode() const { return mode_; }
  BarReading reading() const;

  // Has no effect before Create.
  void SetMarquee(bool on) override;
  void SetPosition(std::int32_t value) override;
  // Also turns a marquee back into the determinate bar.
  void SetRange(std::int32_t minimum, std::int32_t maximum) override;
  void HideBar() override;
  // The text is painted in the strip, over the bar, until an empty one comes.
  void ShowNotice(const std::string& text) override;
  const std::string& notice() const { return notice_; }

  // When the desktop asks for no animations, the marquee is a still busy
  // pattern, painted once instead of at the frame pace.
  void SetReducedMotion(bool reduced);

  // The next picture of the list (the picture timer); with one picture nothing changes.
  void AdvancePicture();

  // Paints the whole page at 0,0. Each paint of the marquee moves it one step.
  void Paint(cairo_t* cr) const;
  // The same in two parts, for the two widgets that show them: the picture
  // above the strip, and the strip (at its place under the picture).
  void PaintPicture(cairo_t* cr) const;
  void PaintStrip(cairo_t* cr) const;

 private:
  void PaintBar(cairo_t* cr, int left, int top, int right, int bottom) const;
  void PaintMarquee(cairo_t* cr, int left, int top, int right, int bottom) const;
  void PaintStillBusy(cairo_t* cr, int left, int top, int right, int bottom) const;
  void PaintNotice(cairo_t* cr, int left, int top, int right, int bottom) const;

  PageView* view_ = nullptr;
  bool created_ = false;
  std::vector<ScopedCairoSurface> pictures_;
  std::size_t current_ = 0;
  int width_ = 0;
  int height_ = 0;
  int picture_height_ = 0;
  BarMode mode_ = BarMode::kNone;
  bool reduced_motion_ = false;
  std::int32_t position_ = 0;
  std::int32_t minimum_ = 0;
  std::int32_t maximum_ = 0;
  std::string notice_;
};

}  // namespace parlevox
