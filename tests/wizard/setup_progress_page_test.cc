// The progress page painted on a Cairo image surface, checked pixel by pixel,
// and the compiled-in artwork it shows.
#include "wizard/setup_progress_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"
#include "log/log_file.h"
#include "support/edge_blur.h"
#include "support/pixel_colour.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/temp_home.h"
#include "wizard/cairo_owners.h"
#include "wizard/wizard_artwork.h"

namespace parlevox::testing {
namespace {

// Paints the progress page into memory images and reads the pixels back, and checks the calls the
// page makes to its view. Most tests create the page, set a range and position or the marquee,
// then build a Painting, which is a snapshot: a later change to the page needs a new one.
// RecordingView keeps the requests to repaint, animate or stop a timer in order, and tests clear
// it before the step they examine. The last test loads the pictures and icons directly, without a
// page.
constexpr Rgb kBackground = {26, 19, 35};
constexpr Rgb kGreen = {54, 177, 77};

// The page painted once into an image of its size (in device pixels, for a
// display of that device scale).
class Painting {
 public:
  // The page gives its size in logical units, so the image is made larger by the device scale and
  // Cairo is told the same factor. At scale 2 a page 481 wide fills an image 962 pixels wide.
  explicit Painting(const SetupProgressPage& page, int device_scale = 1)
      : image_(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width() * device_scale, page.height() * device_scale)) {
    cairo_surface_set_device_scale(image_.get(), device_scale, device_scale);
    // The Cairo context is a temporary that lasts until Paint() returns. It is gone before the
    // flush, which must come before pixels are read straight from the image memory.
    page.Paint(ScopedCairo(cairo_create(image_.get())).get());
    cairo_surface_flush(image_.get());
  }

  Rgb At(int x, int y) const { return PixelAt(image_.get(), x, y); }
  int Width() const { return cairo_image_surface_get_width(image_.get()); }
  cairo_surface_t* image() const { return image_.get(); }

  // How many pixels of row y differ from the background.
  int LitPixels(int y) const {
    int lit = 0;
    for (int x = 0; x < Width(); ++x) lit += At(x, y) == kBackground ? 0 : 1;
    return lit;
  }
  // One past the last pixel of row y that differs from the background.
  int LitEnd(int y) const {
    // Stays 0 for a row that is all background. Unlike LitPixels(), it is not shortened by
    // background-coloured pixels to the left, which matters for a bar that starts dark.
    int end = 0;
    for (int x = 0; x < Width(); ++x) end = At(x, y) == kBackground ? end : x + 1;
    return end;
  }

 private:
  ScopedCairoSurface image_;
};

class RecordingView : public PageView {
 public:
  void InvalidateStrip() override { calls.push_back("strip"); }
  void InvalidatePage() override { calls.push_back("page"); }
  void SetAnimating(bool on) override { calls.push_back(on ? "animate" : "still"); }
  void StopPictureTimer() override { calls.push_back("stop timer"); }
  std::vector<std::string> calls;
};

class SetupProgressPageTest : public ::testing::Test {
 protected:
  std::string Log() const { return ReadFileText(home_.root() + "/run.log"); }

  // The English page at 96 pixels per inch, its bar's range set as the window sets it.
  void CreatePage() {
    page_.Create("en", 96, 1, &view_);
    // Positions in these tests are therefore shares of 65535: 32768 is just over half.
    page_.SetRange(0, 65535);
  }
  // The middle row of the strip. At 96 pixels per inch the page is 271 high and the picture 248,
  // which gives 248 + 135 - 124 = 259, within the strip's rows 248 to 270.
  int StripRow() const { return page_.picture_height() + page_.height() / 2 - page_.picture_height() / 2; }

  TempHome home_;
  RecordingView view_;
  SetupProgressPage page_;
  ScopedMainLogger main_logger_{std::make_shared<Logger>(home_.root() + "/run")};
};

TEST_F(SetupProgressPageTest, ThePictureIsScaledFrom216PixelsPerInchToTheScreen) {
  // Sizes follow from 1084 by 558 with a strip of 51 at 216 pixels per inch. At 96 the width is
  // 1084 * 96 / 216 = 481.8, expected as 481, the picture height is exactly 248, and the strip's
  // 22.7 is expected as 23. A device scale of 2 leaves these logical sizes unchanged.
  const struct {
    double pixels_per_inch;
    int device_scale;
    int width, picture_height, height;
  } cases[] = {
      {216, 1, 1084, 558, 558 + 51},
      {96, 1, 481, 248, 248 + 23},
      {144, 1, 722, 372, 372 + 34},
      {96, 2, 481, 248, 248 + 23},  // drawn at 192 device pixels per inch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pixels_per_inch << " x" << c.device_scale);
    SetupProgressPage page;
    page.Create("en", c.pixels_per_inch, c.device_scale, nullptr);
    EXPECT_EQ(page.width(), c.width);
    EXPECT_EQ(page.picture_height(), c.picture_height);
    EXPECT_EQ(page.height(), c.height);
    const Painting painting(page);
    EXPECT_EQ(painting.At(2, 2), kBackground);
    EXPECT_EQ(painting.LitPixels(page.height() - 1), 0) << "the strip is empty before any progress";
  }
  EXPECT_EQ(Log().find("Background image wasn't loaded"), std::string::npos);
}

// At any density the picture is drawn from at least as many pixels as the
// screen shows (the high-density picture above 216 pixels per inch): an edge
// is never softer than at 96 pixels per inch.
TEST_F(SetupProgressPageTest, ThePictureIsAsSharpOnDenseScreensAsAt96PixelsPerInch) {
  // The first row has to stay first: its blur becomes the reference that the others are measured
  // against.
  const struct {
    double pixels_per_inch;
    int device_scale;
  } cases[] = {{96, 1}, {96, 2}, {144, 1}, {192, 1}, {216, 1}, {144, 2}, {192, 2}, {216, 2}};
  int reference = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pixels_per_inch << " x" << c.device_scale);
    SetupProgressPage page;
    page.Create("en", c.pixels_per_inch, c.device_scale, nullptr);
    const Painting painting(page, c.device_scale);
    const int blur = MarkEdgeBlur(painting.image(), c.pixels_per_inch * c.device_scale);
    if (reference < 0) reference = blur;
    EXPECT_LE(blur, reference);
    EXPECT_EQ(painting.Width(), page.width() * c.device_scale);
  }
  // A negative blur would leave the reference unset and still pass the comparisons above, so this
  // makes sure that an edge was really measured.
  EXPECT_GE(reference, 0);
}

// The window shows the picture and the strip in two widgets: each part
// paints its own area only, and together they paint the whole page.
TEST_F(SetupProgressPageTest, ThePictureAndTheStripPaintTheirOwnPartsOfThePage) {
  CreatePage();
  // Puts a bar in the strip, so that the comparison covers more than plain background there.
  page_.SetPosition(40000);
  const Painting whole(page_);
  const auto paint_parts = [&](bool picture, bool strip) {
    ScopedCairoSurface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, page_.width(), page_.height()));
    {
      // The context is confined to this block, so it is finished before the surface is flushed and
      // returned.
      const ScopedCairo cr(cairo_create(image.get()));
      cairo_set_source_rgb(cr.get(), 1, 0, 1);  // what no part paints
      cairo_paint(cr.get());
      if (picture) page_.PaintPicture(cr.get());
      if (strip) page_.PaintStrip(cr.get());
    }
    cairo_surface_flush(image.get());
    return image;
  };
  const auto pixel = [](const ScopedCairoSurface& image, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(image.get()) + y * cairo_image_surface_get_stride(image.get());
    // An RGB24 pixel is a 32-bit word whose upper byte is unused and may hold anything, so it is
    // masked off. The stride is in bytes, which is why the row is found through a byte pointer
    // before the cast.
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  };
  const ScopedCairoSurface both = paint_parts(true, true);
  const ScopedCairoSurface picture = paint_parts(true, false);
  const ScopedCairoSurface strip = paint_parts(false, true);
  int differences = 0;
  for (int y = 0; y < page_.height(); ++y) {
    const bool in_strip = y >= page_.picture_height();
    for (int x = 0; x < page_.width(); ++x) {
      const Rgb expected = whole.At(x, y);
      const std::uint32_t packed = static_cast<std::uint32_t>(expected.red << 16 | expected.green << 8 | expected.blue);
      // Three comparisons for each pixel: both parts together match the whole page, the part that
      // owns the pixel matches it alone, and the other part has left the magenta untouched.
      // Counting the differences gives one failure message instead of one for each wrong pixel.
      differences += pixel(both, x, y) == packed ? 0 : 1;
      differences += (pixel(in_strip ? strip : picture, x, y) == packed) ? 0 : 1;
      differences += (pixel(in_strip ? picture : strip, x, y) == 0xFF00FF) ? 0 : 1;
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST_F(SetupProgressPageTest, EachLanguageHasItsOwnPictureWithTheProductName) {
  // The pages are kept so that the second half can compare them. English is created first and is
  // therefore pages[0].
  std::vector<std::unique_ptr<SetupProgressPage>> pages;
  for (const char* language : {"en", "ru", "tr", "uk"}) {
    SCOPED_TRACE(language);
    pages.push_back(std::make_unique<SetupProgressPage>());
    pages.back()->Create(language, 96, 1, nullptr);
    const Painting painting(*pages.back());
    int white = 0;
    for (int y = 110; y < 160; ++y) {
      // The tolerance of 20 also counts pixels slightly off pure white, such as those at the
      // smoothed edges of letters.
      for (int x = 25; x < 280; ++x) white += Near(painting.At(x, y), {255, 255, 255}, 20) ? 1 : 0;
    }
    EXPECT_GT(white, 400) << "the product name in white";
  }
  // The line under the name is in the picture's language.
  const Painting english(*pages[0]);
  for (std::size_t other = 1; other < pages.size(); ++other) {
    const Painting painting(*pages[other]);
    int different = 0;
    for (int y = 160; y < 185; ++y) {
      for (int x = 25; x < 300; ++x) different += painting.At(x, y) == english.At(x, y) ? 0 : 1;
    }
    EXPECT_GT(different, 200) << other;
  }
}

TEST_F(SetupProgressPageTest, ALanguageWithoutAPictureGivesTheSmallPageAndALogLine) {
  // "EN" is in the list because the language is matched with its case: it gets no picture although
  // "en" has one.
  for (const char* language : {"de", "EN", ""}) {
    SCOPED_TRACE(language);
    SetupProgressPage page;
    page.Create(language, 96, 1, nullptr);
    EXPECT_EQ(page.width(), 100);
    EXPECT_EQ(page.height(), 20);
    EXPECT_EQ(page.picture_height(), 0);
    page.SetRange(0, 65535);
    page.SetPosition(65535);
    const Painting painting(page);
    // With a picture height of 0 the strip begins at row 0, so a full bar reaches the top right
    // corner of the page, 100 wide.
    EXPECT_TRUE(Near(painting.At(99, 0), kGreen, 12)) << "the page is all strip";
  }
  EXPECT_NE(Log().find("Background image wasn't loaded\r\n"), std::string::npos) << Log();
}

TEST_F(SetupProgressPageTest, TheDeterminateBarFillsItsShareInIntegerArithmetic) {
  CreatePage();
  const struct {
    std::int32_t position;
    int filled;
  } cases[] = {{32768, 240}, {65535, 481}, {1, 0}, {0, 0}, {16384, 120}};
  // The filled width is position * 481 / 65535 with the fraction dropped. Position 32768 gives
  // 240.5 and so 240, 16384 gives 120.25 and so 120, and 1 gives less than a pixel and so 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    page_.SetPosition(c.position);
    EXPECT_EQ(page_.mode(), BarMode::kDeterminate);
    const Painting painting(page_);
    const int y = StripRow();
    // The bar fades in from the background on its left, so the end of the lit part is measured and
    // not the number of lit pixels.
    EXPECT_EQ(painting.LitEnd(y), c.filled);
    if (c.filled > 0) {
      EXPECT_TRUE(Near(painting.At(c.filled - 1, y), kGreen, 12)) << "green at the leading edge";
      EXPECT_TRUE(Near(painting.At(0, y), kBackground, 2)) << "dark on the left";
    }
    // A row near the top of the strip and its last row are lit alike, so the bar fills the strip's
    // height.
    EXPECT_EQ(painting.LitPixels(page_.picture_height() + 1), painting.LitPixels(page_.height() - 1));
  }
}

TEST_F(SetupProgressPageTest, TheMarqueeOnlyReplacesABarAlreadyShown) {
  CreatePage();
  view_.calls.clear();
  // No position has been set yet, so there is no bar to replace. The request is ignored without a
  // call to the view.
  page_.SetMarquee(true);
  EXPECT_EQ(page_.mode(), BarMode::kNone);
  EXPECT_EQ(Painting(page_).LitPixels(StripRow()), 0) << "a fresh page stays empty";
  EXPECT_TRUE(view_.calls.empty());

  page_.SetPosition(0);
  page_.SetMarquee(true);
  EXPECT_EQ(page_.mode(), BarMode::kMarquee);
  // The first two calls come from SetPosition(0) and the last two from SetMarquee(true). Each
  // stops or starts the animation before it asks for the strip to be repainted.
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"still", "strip", "animate", "strip"}));
  // The green head glides along: paints at the frame pace move it.
  std::vector<int> heads;
  for (int paint = 0; paint < 80; ++paint) {
    const Painting painting(page_);
    int head = -1, green = 0;
    for (int x = 0; x < painting.Width(); ++x) {
      // Compares with the exact green, without a tolerance, so that blended pixels are not taken
      // for the head. The rightmost match is kept as its position.
      if (painting.At(x, StripRow()) == kGreen) {
        head = x;
        ++green;
      }
    }
    EXPECT_GE(green, 1);
    heads.push_back(head);
  }
  EXPECT_NE(heads.front(), heads.back());

  page_.SetMarquee(false);
  EXPECT_EQ(page_.mode(), BarMode::kDeterminate);
  EXPECT_EQ(Painting(page_).LitPixels(StripRow()), 0) << "back at position 0";
}

// Whether two paintings of the page's strip are the same, pixel for pixel.
bool SameStrip(const Painting& a, const Painting& b, const SetupProgressPage& page) {
  for (int y = page.picture_height(); y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      if (!(a.At(x, y) == b.At(x, y))) return false;
    }
  }
  // Only the strip's rows are compared, from the end of the picture to the end of the page.
  return true;
}

TEST_F(SetupProgressPageTest, WithoutAnimationsTheMarqueeIsAStillBusyPattern) {
  CreatePage();
  // Set before the marquee starts, so the still pattern has to be chosen from the beginning and
  // "animate" must not appear among the calls.
  page_.SetReducedMotion(true);
  page_.SetPosition(0);
  view_.calls.clear();
  page_.SetMarquee(true);
  EXPECT_EQ(page_.mode(), BarMode::kMarquee);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"still", "strip"})) << "no repaint at the frame pace";
  const Painting first(page_);
  const Painting second(page_);
  EXPECT_TRUE(SameStrip(first, second, page_)) << "nothing moves";
  // Green stripes over the whole strip, with the background between them.
  int green = 0, dark = 0;
  for (int x = 0; x < page_.width(); ++x) {
    green += Near(first.At(x, StripRow()), kGreen, 12) ? 1 : 0;
    dark += Near(first.At(x, StripRow()), kBackground, 12) ? 1 : 0;
  }
  EXPECT_GT(green, page_.width() / 4);
  EXPECT_GT(dark, page_.width() / 4);
  // One of two points 23 pixels apart must be green, so the test does not depend on which colour
  // the pattern starts with.
  EXPECT_TRUE(Near(first.At(4, StripRow()), kGreen, 12) || Near(first.At(4 + 23, StripRow()), kGreen, 12));
  EXPECT_GT(first.LitEnd(StripRow()), page_.width() - 2 * 23);

  // The desktop turns animations on again: the marquee moves.
  view_.calls.clear();
  page_.SetReducedMotion(false);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"animate", "strip"}));
  const Painting moving(page_);
  EXPECT_FALSE(SameStrip(first, moving, page_));
  // The list is not cleared before this call, so the expected calls include the two from turning
  // the motion on.
  page_.SetReducedMotion(true);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"animate", "strip", "still", "strip"}));

  // Outside the marquee the setting changes nothing that is shown.
  page_.SetPosition(32768);
  view_.calls.clear();
  page_.SetReducedMotion(false);
  EXPECT_TRUE(view_.calls.empty());
}

TEST_F(SetupProgressPageTest, TheReadingIsTheShareDoneInPercentOrBusy) {
  CreatePage();
  EXPECT_EQ(page_.reading(), (BarReading{false, 0})) << "no bar yet";
  // The percentage is rounded down: 655 * 100 / 65535 is 0.9995 and reads 0, while 656 gives 1.001
  // and reads 1. So 100 is not announced at 65534, one step before the end. Positions outside the
  // range are read as its nearest end.
  const struct {
    std::int32_t position;
    int percent;
  } cases[] = {{0, 0}, {655, 0}, {656, 1}, {32768, 50}, {65534, 99}, {65535, 100}, {70000, 100}, {-5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    page_.SetPosition(c.position);
    EXPECT_EQ(page_.reading(), (BarReading{false, c.percent}));
  }
  page_.SetMarquee(true);
  // A busy reading carries 0 and not the last percentage.
  EXPECT_EQ(page_.reading(), (BarReading{true, 0}));
  page_.HideBar();
  EXPECT_EQ(page_.reading(), (BarReading{false, 0}));
  // The range has no length, so a share worked out by division would divide by zero. The reading
  // has to be 0 even though the position equals the upper end.
  page_.SetRange(100, 100);
  page_.SetPosition(100);
  EXPECT_EQ(page_.reading(), (BarReading{false, 0})) << "an empty range";
}

TEST_F(SetupProgressPageTest, SetRangeTurnsAMarqueeBackIntoTheDeterminateBar) {
  CreatePage();
  page_.SetPosition(32768);
  page_.SetMarquee(true);
  view_.calls.clear();
  page_.SetRange(0, 65535);
  EXPECT_EQ(page_.mode(), BarMode::kDeterminate);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"still", "strip"}));
  // The position survives the marquee: 32768 was set before it began and fills 240 pixels again.
  EXPECT_EQ(Painting(page_).LitEnd(StripRow()), 240) << "the bar at its position again";

  // A determinate or hidden bar keeps its mode.
  page_.SetRange(0, 32768);
  EXPECT_EQ(page_.mode(), BarMode::kDeterminate);
  EXPECT_EQ(Painting(page_).LitEnd(StripRow()), 481);
  page_.HideBar();
  view_.calls.clear();
  // A new range does not bring a hidden bar back, and with nothing to redraw the view is not
  // called.
  page_.SetRange(0, 65535);
  EXPECT_EQ(page_.mode(), BarMode::kNone);
  EXPECT_TRUE(view_.calls.empty());
}

TEST_F(SetupProgressPageTest, HideBarClearsTheStripAndStopsThePictureTimer) {
  CreatePage();
  page_.SetPosition(40000);
  view_.calls.clear();
  page_.HideBar();
  EXPECT_EQ(page_.mode(), BarMode::kNone);
  // The order is part of the check: the picture timer and the animation are stopped before the
  // strip is repainted empty.
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"stop timer", "still", "strip"}));
  EXPECT_EQ(Painting(page_).LitPixels(StripRow()), 0);
}

TEST_F(SetupProgressPageTest, NothingHappensBeforeThePageIsCreated) {
  // The page has no view and no size yet, so these calls must return without using either, and
  // must not leave a bar behind.
  page_.SetRange(0, 65535);
  page_.SetPosition(30000);
  page_.SetMarquee(false);
  page_.HideBar();
  EXPECT_EQ(page_.mode(), BarMode::kNone);
  EXPECT_FALSE(page_.created());
}

TEST(WizardArtworkTest, FourPicturesAndTheIconInNineSizes) {
  for (const char* language : {"en", "ru", "tr", "uk"}) {
    SCOPED_TRACE(language);
    const ScopedCairoSurface picture = LoadPicture(language);
    ASSERT_TRUE(picture);
    EXPECT_EQ(cairo_image_surface_get_width(picture.get()), 1084);
    EXPECT_EQ(cairo_image_surface_get_height(picture.get()), 558);
    EXPECT_EQ(cairo_image_surface_get_format(picture.get()), CAIRO_FORMAT_RGB24) << "24-bit RGB";
  }
  EXPECT_FALSE(LoadPicture("de"));
  for (const char* language : {"en", "ru", "tr", "uk"}) {
    SCOPED_TRACE(std::string(language) + " at density 2");
    // The picture for density 2 is exactly twice as wide and high as the one for density 1, so
    // both cover the same area of the page.
    const ScopedCairoSurface picture = LoadPicture(language, 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(cairo_image_surface_get_width(picture.get()), 2168);
    EXPECT_EQ(cairo_image_surface_get_height(picture.get()), 1116);
  }
  // A density without artwork gives an empty surface, like an unknown language, and not the
  // nearest picture available.
  EXPECT_FALSE(LoadPicture("en", 3));
  EXPECT_FALSE(LoadPicture("en", 0));
  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    // g_autoptr releases the image at the end of each pass through the loop, also when the ASSERT
    // below leaves the test early.
    g_autoptr(GdkPixbuf) icon = LoadIcon(size);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon)) << "32 bits per pixel";
  }
  // 20 is not among the icon sizes. The result is null and not an icon scaled from another size,
  // so a caller has to ask for a size in the list.
  EXPECT_EQ(LoadIcon(20), nullptr);
}

}  // namespace
}  // namespace parlevox::testing
