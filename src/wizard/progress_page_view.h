// The progress page inside the window: the picture and, under it, the strip
// (a widget of its own, the progress bar to assistive technology). The strip
// is repainted at the display's frame pace while the marquee runs, unless
// the desktop asks for no animations; the view keeps the page's 10-second
// picture timer.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "wizard/setup_progress_page.h"

namespace parlevox {

class ProgressPageView final : public PageView {
 public:
  explicit ProgressPageView(SetupProgressPage& page) : page_(page) {}
  ProgressPageView(const ProgressPageView&) = delete;
  ProgressPageView& operator=(const ProgressPageView&) = delete;
  ~ProgressPageView() override;

  // The page's widgets at the page's size, for the window to hold; starts
  // the picture timer and follows the desktop's animation setting. Call
  // once, after the page's Create.
  GtkWidget* Create();

  // What assistive technology calls the bar (what is happening).
  void NameBar(const std::string& name);

  void InvalidateStrip() override;
  void InvalidatePage() override;
  void SetAnimating(bool on) override;
  void StopPictureTimer() override;

 private:
  void FollowAnimationSetting();
  void Forget();

  SetupProgressPage& page_;
  GtkWidget* box_ = nullptr;
  GtkWidget* picture_ = nullptr;  // none when the page has no picture
  GtkWidget* strip_ = nullptr;
  guint tick_ = 0;
  guint picture_timer_ = 0;
  GtkSettings* settings_ = nullptr;
  gulong settings_handler_ = 0;
};

}  // namespace parlevox
