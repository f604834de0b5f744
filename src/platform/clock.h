// Wall-clock readings in the forms the program prints.
#pragma once

#include <cstdint>

namespace parlevox {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalTime CurrentLocalTime();
// The local time of a moment given in whole seconds since 1970-01-01 00:00:00 UTC.
LocalTime LocalTimeOf(std::int64_t unix_seconds);
// Whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t CurrentUnixTime();
// A monotonic millisecond counter.
std::uint64_t MonotonicMilliseconds();

// The calendar date and time of a moment in seconds since 1970 (UTC), without
// time zone (millisecond 0). Async-signal-safe.
LocalTime CalendarTimeOf(std::int64_t seconds);

// Takes the current offset of local time from UTC for SignalSafeLocalTime.
void PrepareSignalSafeLocalTime();
// The local time with the offset PrepareSignalSafeLocalTime took (UTC before
// it ran), so a change of daylight saving time since then is not seen.
// Async-signal-safe, unlike CurrentLocalTime.
LocalTime SignalSafeLocalTime();

}  // namespace parlevox
