// The strip under the wizard's picture as a widget of its own: it paints the
// page's strip, and to assistive technology it is a progress bar: the share
// done as a value from 0 to 100 (AtkValue), or, while the marquee runs, the
// busy state with no value (the range shrinks to 0..0).
//
//   GtkWidget* strip = NewProgressStrip(page);   // sized as the page's strip
//   ... the bar changes ...
//   AnnounceBarChange(strip);   // state changes at once, values at most 4 a second
#pragma once

#include <gtk/gtk.h>

#include "wizard/setup_progress_page.h"

namespace parlevox {

// A new (floating) strip for page, which must outlive the widget.
GtkWidget* NewProgressStrip(const SetupProgressPage& page);

// Tells assistive technology what changed since the last call: the busy
// state at once, a new value when the last one is at least a quarter of a
// second old (else when that time is over, with the newest value).
void AnnounceBarChange(GtkWidget* strip);

}  // namespace parlevox
