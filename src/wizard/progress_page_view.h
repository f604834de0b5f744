// The progress page inside the window: a GTK drawing area that paints the
// page, repaints its strip at the display's frame pace while the marquee
// runs, and keeps the page's 10-second picture timer.
#pragma once

#include <gtk/gtk.h>

#include "wizard/setup_progress_page.h"

namespace parlevox {

class ProgressPageView final : public PageView {
 public:
  explicit ProgressPageView(SetupProgressPage& page) : page_(page) {}
  ProgressPageView(const ProgressPageView&) = delete;
  ProgressPageView& operator=(const ProgressPageView&) = delete;
  ~ProgressPageView() override;

  // The drawing area at the page's size, for the window to hold; starts the
  // picture timer. Call once, after the page's Create.
  GtkWidget* Create();

  void InvalidateStrip() override;
  void InvalidatePage() override;
  void SetAnimating(bool on) override;
  void StopPictureTimer() override;

 private:
  void Forget();

  SetupProgressPage& page_;
  GtkWidget* area_ = nullptr;
  guint tick_ = 0;
  guint picture_timer_ = 0;
};

}  // namespace parlevox
