/*
 * Reads the system clocks and splits the readings into calendar fields in two ways. Ordinary code
 * goes through localtime_r, which consults the time zone rules. A signal handler cannot, so
 * PrepareSignalSafeLocalTime stores the UTC offset in an atomic beforehand, and
 * SignalSafeLocalTime adds it to the clock and does the calendar arithmetic itself.
 */
#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace parlevox {
namespace {

std::atomic<std::int64_t> utc_offset_seconds{0};

// The calendar date of a day counted from 1970-01-01, in the proleptic
// Gregorian calendar, by whole 400-year eras.
void CivilFromDays(std::int64_t days, LocalTime* out) {
  days += 719468;  // count from 0000-03-01, so that the leap day ends a year
  // Rounds down for negative counts too: day -1 gives era -1, where plain division would give 0.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes 146096
  // - 100 + 4 - 1 = 145999, which is year 399 and not 400.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // From March on, each run of five months has 153 days. For 1970-01-01 the day of the year is
  // 306, so this gives month 10, which is January, and day 1.
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  out->day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  out->month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  out->year = static_cast<int>(year_of_era + era * 400 + (out->month <= 2 ? 1 : 0));
}

}  // namespace

LocalTime CurrentLocalTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::localtime_r(&now.tv_sec, &parts);
  return LocalTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   parts.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000000)};
}

LocalTime LocalTimeOf(std::int64_t unix_seconds) {
  const time_t seconds = static_cast<time_t>(unix_seconds);
  tm parts{};
  ::localtime_r(&seconds, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, 0};
}

std::int64_t CurrentUnixTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::uint64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void PrepareSignalSafeLocalTime() {
  const time_t now = ::time(nullptr);
  tm parts{};
  if (::localtime_r(&now, &parts) != nullptr) utc_offset_seconds = parts.tm_gmtoff;
}

LocalTime CalendarTimeOf(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t in_day = seconds % 86400;
  // Division truncates toward zero, so a moment before 1970 needs a borrow: second -1 becomes day
  // -1, second 86399, which is 1969-12-31 23:59:59.
  if (in_day < 0) in_day += 86400, --days;
  LocalTime time;
  CivilFromDays(days, &time);
  time.hour = static_cast<int>(in_day / 3600);
  time.minute = static_cast<int>(in_day / 60 % 60);
  time.second = static_cast<int>(in_day % 60);
  return time;
}

LocalTime SignalSafeLocalTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The offset goes in before the split, so that the date moves with the hour: 23:30 UTC at +3600
  // becomes 00:30 of the next day.
  LocalTime local = CalendarTimeOf(static_cast<std::int64_t>(now.tv_sec) + utc_offset_seconds.load());
  local.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return local;
}

}  // namespace parlevox
