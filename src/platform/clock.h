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

}  // namespace parlevox
