/*
 * Defines a GTK drawing area that paints the page's strip and presents it to assistive technology
 * as a progress bar. NewProgressStrip creates the widget with its StripState, and the accessible
 * object reads the page afresh for each query. AnnounceBarChange, called when the reading may have
 * changed, reports a change of busy at once and paces changes of value through AnnouncementPace,
 * with a timeout for those that must wait. The page is held by reference and must outlive the
 * widget.
 */
#include "wizard/progress_strip.h"

#include <gtk/gtk-a11y.h>

#include <chrono>

#include "wizard/announcement_pace.h"

namespace parlevox {
namespace {

constexpr auto kValuePace = std::chrono::milliseconds(250);
constexpr double kFullValue = 100.0;

}  // namespace

// What the strip widget keeps beside GTK's own; outside the anonymous
// namespace, as the widget's C struct below points to it.
struct StripState {
  explicit StripState(const SetupProgressPage& shown) : page(shown) {}
  const SetupProgressPage& page;
  // The reading last told to assistive technology, against which AnnounceBarChange measures a
  // change.
  BarReading announced;
  AnnouncementPace pace{kValuePace};
  guint due_source = 0;  // a value announcement waiting for its time
};

}  // namespace parlevox

extern "C" {

// GObject allocates this struct as zeroed memory and runs no C++ constructor, so the C++ members
// sit behind a pointer that is null until NewProgressStrip sets it. The parent must stay the first
// member for GObject's casts to work.
struct ParlevoxProgressStrip {
  GtkDrawingArea parent;
  parlevox::StripState* state;
};
struct ParlevoxProgressStripClass {
  GtkDrawingAreaClass parent_class;
};

struct ParlevoxStripAccessible {
  GtkWidgetAccessible parent;
};
struct ParlevoxStripAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};

}  // extern "C"

namespace parlevox {
namespace {

GType parlevox_strip_accessible_get_type();
void StripValueInit(AtkValueIface* iface);

// The macro generates parlevox_progress_strip_get_type and the parent class pointer, and refers to
// the init and class_init functions by name, so those must keep their names.
G_DEFINE_TYPE(ParlevoxProgressStrip, parlevox_progress_strip, GTK_TYPE_DRAWING_AREA)
G_DEFINE_TYPE_WITH_CODE(ParlevoxStripAccessible, parlevox_strip_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, StripValueInit))

ParlevoxProgressStrip* AsStrip(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, parlevox_progress_strip_get_type(), ParlevoxProgressStrip);
}

// The bar as the strip shows it; nothing once the widget is gone.
bool ReadBar(AtkObject* accessible, BarReading* reading) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  // An accessible can outlive its widget while someone holds a reference to it.
  if (widget == nullptr) return false;
  *reading = AsStrip(widget)->state->page.reading();
  return true;
}

// The strip paints where the page's strip is.
gboolean DrawStrip(GtkWidget* widget, cairo_t* cr) {
  const SetupProgressPage& page = AsStrip(widget)->state->page;
  // PaintStrip draws in page coordinates: under a picture 200 high, page row 200 must land on the
  // widget's row 0.
  cairo_translate(cr, 0, -page.picture_height());
  page.PaintStrip(cr);
  return TRUE;
}

void ForgetDueAnnouncement(StripState& state) {
  if (state.due_source == 0) return;
  g_source_remove(state.due_source);
  // Zero means that no timeout waits; an id kept after its removal would be removed again later.
  state.due_source = 0;
}

void DisposeStrip(GObject* object) {
  ParlevoxProgressStrip* strip = AsStrip(GTK_WIDGET(object));
  // The timeout holds a bare pointer to the widget, so it has to go before the widget does.
  // Dispose may run more than once; the second time due_source is already 0.
  if (strip->state != nullptr) ForgetDueAnnouncement(*strip->state);
  G_OBJECT_CLASS(parlevox_progress_strip_parent_class)->dispose(object);
}

void FinalizeStrip(GObject* object) {
  ParlevoxProgressStrip* strip = AsStrip(GTK_WIDGET(object));
  // Deleted here and not in dispose, because the widget can still be asked for its reading between
  // the two.
  delete strip->state;
  strip->state = nullptr;
  G_OBJECT_CLASS(parlevox_progress_strip_parent_class)->finalize(object);
}

void parlevox_progress_strip_class_init(ParlevoxProgressStripClass* strip_class) {
  G_OBJECT_CLASS(strip_class)->dispose = DisposeStrip;
  G_OBJECT_CLASS(strip_class)->finalize = FinalizeStrip;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(strip_class);
  widget_class->draw = DrawStrip;
  gtk_widget_class_set_accessible_type(widget_class, parlevox_strip_accessible_get_type());
  gtk_widget_class_set_accessible_role(widget_class, ATK_ROLE_PROGRESS_BAR);
}

void parlevox_progress_strip_init(ParlevoxProgressStrip*) {}

AtkStateSet* StripStates(AtkObject* accessible) {
  // The parent class returns a set with a reference that belongs to the caller, so it is extended
  // and passed on without an unref.
  AtkStateSet* states = ATK_OBJECT_CLASS(parlevox_strip_accessible_parent_class)->ref_state_set(accessible);
  BarReading reading;
  if (ReadBar(accessible, &reading) && reading.busy) {
    atk_state_set_add_state(states, ATK_STATE_BUSY);
    atk_state_set_add_state(states, ATK_STATE_INDETERMINATE);
  }
  return states;
}

void parlevox_strip_accessible_class_init(ParlevoxStripAccessibleClass* accessible_class) {
  ATK_OBJECT_CLASS(accessible_class)->ref_state_set = StripStates;
}

void parlevox_strip_accessible_init(ParlevoxStripAccessible*) {}

void StripValueAndText(AtkValue* value, gdouble* current, gchar** text) {
  BarReading reading;
  const bool read = ReadBar(ATK_OBJECT(value), &reading);
  // A busy bar has no value; the 0.0 reported instead fits the 0 to 0 range that StripRange gives
  // then.
  if (current != nullptr) *current = read && !reading.busy ? reading.percent : 0.0;
  if (text != nullptr) *text = nullptr;
}

AtkRange* StripRange(AtkValue* value) {
  BarReading reading;
  const bool busy = ReadBar(ATK_OBJECT(value), &reading) && reading.busy;
  return atk_range_new(0.0, busy ? 0.0 : kFullValue, nullptr);
}

// Zero tells ATK that no smallest step is defined.
gdouble StripIncrement(AtkValue*) { return 0.0; }

void StripValueInit(AtkValueIface* iface) {
  iface->get_value_and_text = StripValueAndText;
  iface->get_range = StripRange;
  iface->get_increment = StripIncrement;
}

void AnnounceValue(GtkWidget* widget) {
  StripState& state = *AsStrip(widget)->state;
  // Reads the page now instead of taking a value from the caller, so a delayed announcement
  // carries the newest reading. The state is updated before the notification goes out, so a
  // listener's query finds it current.
  state.announced = state.page.reading();
  state.pace.Announced(AnnouncementPace::Clock::now());
  g_object_notify(G_OBJECT(gtk_widget_get_accessible(widget)), "accessible-value");
}

}  // namespace

GtkWidget* NewProgressStrip(const SetupProgressPage& page) {
  GtkWidget* widget = GTK_WIDGET(g_object_new(parlevox_progress_strip_get_type(), nullptr));
  AsStrip(widget)->state = new StripState(page);
  // The strip takes the height the picture leaves: a page 300 high with a picture of 240 gives 60.
  gtk_widget_set_size_request(widget, page.width(), page.height() - page.picture_height());
  return widget;
}

void AnnounceBarChange(GtkWidget* strip) {
  StripState& state = *AsStrip(strip)->state;
  const BarReading reading = state.page.reading();
  if (reading == state.announced) return;
  if (reading.busy != state.announced.busy) {
    // Busy or not is said at once; the value (none while busy) goes with it.
    ForgetDueAnnouncement(state);
    AtkObject* accessible = gtk_widget_get_accessible(strip);
    atk_object_notify_state_change(accessible, ATK_STATE_BUSY, reading.busy);
    atk_object_notify_state_change(accessible, ATK_STATE_INDETERMINATE, reading.busy);
    // This also calls pace.Announced, which clears the due flag; with the timeout removed above
    // and the flag still set, later changes would wait for an announcement that never comes.
    AnnounceValue(strip);
    return;
  }
  const auto wait = state.pace.Changed(AnnouncementPace::Clock::now());
  // A timeout is already waiting and will read the newest value when it fires.
  if (!wait) return;
  if (*wait == AnnouncementPace::Duration::zero()) {
    AnnounceValue(strip);
    return;
  }
  // Rounded up, as rounding down could fire before the interval is over: 149.2 ms becomes 150.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
  state.due_source = g_timeout_add(
      static_cast<guint>(milliseconds),
      [](gpointer data) -> gboolean {
        // Cleared first, since this source ends with the return below and ForgetDueAnnouncement
        // must not remove it again.
        AsStrip(GTK_WIDGET(data))->state->due_source = 0;
        AnnounceValue(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
      },
      strip);
}

}  // namespace parlevox
