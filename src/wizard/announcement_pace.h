// Spaces out the announcements of a value that changes often (the progress
// bar's, to assistive technology): at most one per interval, and the newest
// value is always announced in the end, when its interval is over.
//
//   AnnouncementPace pace(std::chrono::milliseconds(250));
//   if (const auto wait = pace.Changed(now)) {
//     if (*wait == Duration::zero()) { Announce(); pace.Announced(now); }
//     else { ... announce after *wait, then pace.Announced(then) ... }
//   }   // nullopt: an announcement is due already and will carry the change
#pragma once

#include <chrono>
#include <optional>

namespace parlevox {

class AnnouncementPace {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;

  explicit AnnouncementPace(Duration interval) : interval_(interval) {}

  // The value changed at now: how long to wait before announcing it (zero:
  // at once), or nullopt when an announcement is due already.
  std::optional<Duration> Changed(Clock::time_point now);
  // An announcement was made at now.
  void Announced(Clock::time_point now);

 private:
  const Duration interval_;
  std::optional<Clock::time_point> last_;
  bool due_ = false;
};

}  // namespace parlevox
