/*
 * Answers a change with announce now, announce later or nothing to do, from the last
 * announcement's time and a due flag.
 */
#include "wizard/announcement_pace.h"

namespace parlevox {

std::optional<AnnouncementPace::Duration> AnnouncementPace::Changed(Clock::time_point now) {
  if (due_) return std::nullopt;
  if (!last_ || now - *last_ >= interval_) return Duration::zero();
  due_ = true;
  // Interval 250 ms, last at 1000, change at 1100: wait 1000 + 250 - 1100 = 150 ms.
  return *last_ + interval_ - now;
}

void AnnouncementPace::Announced(Clock::time_point now) {
  last_ = now;
  due_ = false;
}

}  // namespace parlevox
