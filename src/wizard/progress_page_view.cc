#include "wizard/progress_page_view.h"

namespace parlevox {
namespace {

constexpr guint kPictureTimerSeconds = 10;

}  // namespace

ProgressPageView::~ProgressPageView() {
  StopPictureTimer();
  if (area_ != nullptr) {
    SetAnimating(false);
    g_signal_handlers_disconnect_by_data(area_, this);
  }
}

GtkWidget* ProgressPageView::Create() {
  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, page_.width(), page_.height());
  g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
                     static_cast<ProgressPageView*>(data)->page_.Paint(cr);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(area_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<ProgressPageView*>(data)->Forget(); }),
                   this);
  picture_timer_ = g_timeout_add_seconds(
      kPictureTimerSeconds,
      [](gpointer data) -> gboolean {
        static_cast<ProgressPageView*>(data)->page_.AdvancePicture();
        return G_SOURCE_CONTINUE;
      },
      this);
  return area_;
}

void ProgressPageView::InvalidateStrip() {
  if (area_ == nullptr) return;
  gtk_widget_queue_draw_area(area_, 0, page_.picture_height(), page_.width(), page_.height() - page_.picture_height());
}

void ProgressPageView::InvalidatePage() {
  if (area_ != nullptr) gtk_widget_queue_draw(area_);
}

void ProgressPageView::SetAnimating(bool on) {
  if (area_ == nullptr || on == (tick_ != 0)) return;
  if (!on) {
    gtk_widget_remove_tick_callback(area_, tick_);
    tick_ = 0;
    return;
  }
  // The frame clock ticks at the display's pace, and only while the page is mapped.
  tick_ = gtk_widget_add_tick_callback(
      area_,
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        static_cast<ProgressPageView*>(data)->InvalidateStrip();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
}

void ProgressPageView::StopPictureTimer() {
  if (picture_timer_ == 0) return;
  g_source_remove(picture_timer_);
  picture_timer_ = 0;
}

void ProgressPageView::Forget() {
  StopPictureTimer();
  area_ = nullptr;
  tick_ = 0;
}

}  // namespace parlevox
