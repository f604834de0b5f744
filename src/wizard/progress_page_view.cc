/*
 * Builds the GTK widgets of the progress page and keeps them in step with the SetupProgressPage
 * that does the painting. Create connects drawing, picture timer and animation setting to this
 * view; after that, the PageView overrides turn requests into queued redraws and frame ticks.
 * Either side may go first: Forget clears the pointers when the box is destroyed, and the
 * destructor disconnects what is still connected.
 */
#include "wizard/progress_page_view.h"

#include "wizard/progress_strip.h"

namespace parlevox {
namespace {

constexpr guint kPictureTimerSeconds = 10;
constexpr char kAnimationSetting[] = "gtk-enable-animations";

}  // namespace

ProgressPageView::~ProgressPageView() {
  StopPictureTimer();
  if (settings_handler_ != 0) g_signal_handler_disconnect(settings_, settings_handler_);
  // A null box_ means that Create never ran or Forget already did, so there are no widgets left to
  // touch.
  if (box_ == nullptr) return;
  SetAnimating(false);
  // Drops the "destroy" handler too, so that a box outliving the view does not call Forget on a
  // deleted object.
  g_signal_handlers_disconnect_by_data(box_, this);
  if (picture_ != nullptr) g_signal_handlers_disconnect_by_data(picture_, this);
}

GtkWidget* ProgressPageView::Create() {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (page_.picture_height() > 0) {
    picture_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(picture_, page_.width(), page_.picture_height());
    g_signal_connect(picture_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
                       static_cast<ProgressPageView*>(data)->page_.PaintPicture(cr);
                       return TRUE;
                     }),
                     this);
    atk_object_set_role(gtk_widget_get_accessible(picture_), ATK_ROLE_IMAGE);
    gtk_box_pack_start(GTK_BOX(box_), picture_, FALSE, FALSE, 0);
  }
  strip_ = NewProgressStrip(page_);
  gtk_box_pack_start(GTK_BOX(box_), strip_, FALSE, FALSE, 0);
  g_signal_connect(box_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<ProgressPageView*>(data)->Forget(); }),
                   this);
  picture_timer_ = g_timeout_add_seconds(
      kPictureTimerSeconds,
      [](gpointer data) -> gboolean {
        static_cast<ProgressPageView*>(data)->page_.AdvancePicture();
        return G_SOURCE_CONTINUE;
      },
      this);
  settings_ = gtk_settings_get_default();
  settings_handler_ =
      g_signal_connect_swapped(settings_, (std::string("notify::") + kAnimationSetting).c_str(),
                               G_CALLBACK(+[](ProgressPageView* view) { view->FollowAnimationSetting(); }), this);
  // The signal reports later changes only, so the present value is read once here.
  FollowAnimationSetting();
  return box_;
}

void ProgressPageView::NameBar(const std::string& name) {
  if (strip_ != nullptr) atk_object_set_name(gtk_widget_get_accessible(strip_), name.c_str());
}

void ProgressPageView::InvalidateStrip() {
  if (strip_ == nullptr) return;
  gtk_widget_queue_draw(strip_);
  // Compares the reading with the last one announced, so a repaint without a change tells
  // assistive technology nothing.
  AnnounceBarChange(strip_);
}

void ProgressPageView::InvalidatePage() {
  if (picture_ != nullptr) gtk_widget_queue_draw(picture_);
  if (strip_ != nullptr) gtk_widget_queue_draw(strip_);
}

void ProgressPageView::SetAnimating(bool on) {
  // tick_ is nonzero exactly while a callback is installed, which makes a repeated request a
  // no-op.
  if (strip_ == nullptr || on == (tick_ != 0)) return;
  if (!on) {
    gtk_widget_remove_tick_callback(strip_, tick_);
    tick_ = 0;
    return;
  }
  // The frame clock ticks at the display's pace, and only while the page is mapped.
  tick_ = gtk_widget_add_tick_callback(
      strip_,
      [](GtkWidget* strip, GdkFrameClock*, gpointer) -> gboolean {
        // The callback redraws the widget it is handed and needs no pointer to the view.
        gtk_widget_queue_draw(strip);
        return G_SOURCE_CONTINUE;
      },
      nullptr, nullptr);
}

void ProgressPageView::StopPictureTimer() {
  if (picture_timer_ == 0) return;
  g_source_remove(picture_timer_);
  picture_timer_ = 0;
}

void ProgressPageView::FollowAnimationSetting() {
  gboolean animations = TRUE;
  g_object_get(settings_, kAnimationSetting, &animations, nullptr);
  page_.SetReducedMotion(!animations);
}

void ProgressPageView::Forget() {
  StopPictureTimer();
  if (settings_handler_ != 0) g_signal_handler_disconnect(settings_, settings_handler_);
  settings_handler_ = 0;
  box_ = nullptr;
  picture_ = nullptr;
  strip_ = nullptr;
  // GTK drops a widget's tick callbacks when it destroys the widget, so the id is forgotten, not
  // removed.
  tick_ = 0;
}

}  // namespace parlevox
