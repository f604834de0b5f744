// The pace of the progress bar's announcements, on a clock of the test's own.
#include "wizard/announcement_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace parlevox::testing {
namespace {

using std::chrono::milliseconds;
using Clock = AnnouncementPace::Clock;

// Value changes at the given times, announced as a listener following the
// pace would (at once, or when the wait is over): the announcement times.
std::vector<int> AnnouncementTimes(const std::vector<int>& changes, int end) {
  AnnouncementPace pace(milliseconds(250));
  const Clock::time_point zero{};
  std::vector<int> announced;
  int due = -1;
  auto next_change = changes.begin();
  for (int now = 0; now <= end; ++now) {
    if (due == now) {
      announced.push_back(now);
      pace.Announced(zero + milliseconds(now));
      due = -1;
    }
    for (; next_change != changes.end() && *next_change == now; ++next_change) {
      const auto wait = pace.Changed(zero + milliseconds(now));
      if (!wait) continue;
      if (*wait == AnnouncementPace::Duration::zero()) {
        announced.push_back(now);
        pace.Announced(zero + milliseconds(now));
      } else {
        due = now + static_cast<int>(std::chrono::duration_cast<milliseconds>(*wait).count());
      }
    }
  }
  return announced;
}

TEST(AnnouncementPaceTest, AtMostOneAnnouncementPerIntervalAndTheLastChangeIsNeverLost) {
  const struct {
    const char* name;
    std::vector<int> changes;
    std::vector<int> announced;
  } cases[] = {
      {"the first change at once", {100}, {100}},
      {"spaced changes each at once", {0, 300, 600}, {0, 300, 600}},
      {"a burst: the first at once, the rest together when the interval ends", {0, 10, 20, 30}, {0, 250}},
      {"exactly one interval apart", {0, 250}, {0, 250}},
      // The change at 1000 comes after that moment's announcement: it is said at 1250.
      {"a change every 10 ms for a second: four a second", {}, {0, 250, 500, 750, 1000, 1250}},
      {"a change inside the interval after a late one", {0, 400, 450}, {0, 400, 650}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> changes = c.changes;
    if (changes.empty()) {
      for (int t = 0; t <= 1000; t += 10) changes.push_back(t);
    }
    EXPECT_EQ(AnnouncementTimes(changes, 2000), c.announced);
  }
}

}  // namespace
}  // namespace parlevox::testing
