/*
 * Checks the line a crash adds to the run log, and the clock that can be read in a signal handler.
 * CrashLogLine is given the log's path by Prepare, and Write appends to whatever regular file has
 * that name at the time. The clock needs a preparing call as well, because the C library's local
 * time conversion may not be used in a signal handler. Its calendar arithmetic is compared with
 * gmtime_r.
 */
#include "crash/crash_log_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/clock.h"
#include "support/process_runner.h"
#include "support/scoped_environment.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

TEST(CrashLogLineTest, AppendsOneLineWithTheRunLogPrefix) {
  TempHome home;
  const std::string log = home.root() + "/run.log";
  WriteFileText(log, "earlier line\r\n");
  CrashLogLine line;
  line.Prepare(log);
  ASSERT_TRUE(line.Write("OnExecuteHandler(): unhandled exception"));
  // The match covers the whole file, so the earlier line must survive and nothing else may be
  // added.
  EXPECT_TRUE(std::regex_match(ReadFileText(log),
                               std::regex("earlier line\r\n\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} "
                                          "OnExecuteHandler\\(\\): unhandled exception\r\n")));
}

TEST(CrashLogLineTest, FollowsTheFileNameAfterARotation) {
  TempHome home;
  const std::string log = home.root() + "/run.log";
  CrashLogLine line;
  line.Prepare(log);
  // No log exists yet, so this call creates it.
  ASSERT_TRUE(line.Write("first"));
  std::filesystem::rename(log, home.root() + "/run-1.log");
  // After the rename the name is free and a new file is made; a descriptor kept open from the
  // first call would have put this line into run-1.log.
  ASSERT_TRUE(line.Write("second"));
  EXPECT_EQ(ReadFileText(log).find("first"), std::string::npos);
  EXPECT_NE(ReadFileText(log).find("second"), std::string::npos);
}

TEST(CrashLogLineTest, NothingWithoutARunLog) {
  TempHome home;
  CrashLogLine line;
  EXPECT_FALSE(line.Write("text"));
  line.Prepare("");
  EXPECT_FALSE(line.Write("text"));
  // A missing folder is not created.
  line.Prepare(home.root() + "/missing-folder/run.log");
  EXPECT_FALSE(line.Write("text"));
}

TEST(CrashLogLineTest, NeitherThroughALinkNorIntoAFifo) {
  TempHome home;
  const std::string target = home.root() + "/elsewhere";
  WriteFileText(target, "");
  std::filesystem::create_symlink(target, home.root() + "/link.log");
  // Nothing reads from this FIFO, so an ordinary open for writing would wait without end.
  ASSERT_EQ(::mkfifo((home.root() + "/fifo.log").c_str(), 0600), 0);
  for (const char* name : {"/link.log", "/fifo.log"}) {
    CrashLogLine line;
    line.Prepare(home.root() + name);
    EXPECT_FALSE(line.Write("text")) << name;  // and never blocks on the FIFO
  }
  // The link's target exists, so a line written through the link would show here.
  EXPECT_EQ(ReadFileText(target), "");
}

TEST(SignalSafeClockTest, CalendarTimeMatchesTheCLibrary) {
  // Around the epoch, leap days, century years and far ahead.
  for (std::int64_t seconds : {0LL, -1LL, -86400LL * 366, 951782399LL, 951782400LL, 951868800LL, 4107542400LL,
                               4107542399LL, 1700000000LL, 253402300799LL}) {
    // Steps of a day less one second give the offsets 0, 86399, 172798 and 259197, so a start at
    // midnight is followed by 23:59:59 on the same day, then 23:59:58 and 23:59:57 on the next
    // two.
    for (std::int64_t step = 0; step < 3 * 86400; step += 86400 - 1) {
      const time_t moment = static_cast<time_t>(seconds + step);
      tm expected{};
      ASSERT_NE(::gmtime_r(&moment, &expected), nullptr);
      const LocalTime got = CalendarTimeOf(seconds + step);
      // The C library counts years from 1900 and months from 0; LocalTime holds the calendar
      // numbers.
      EXPECT_EQ((std::vector<int>{got.year, got.month, got.day, got.hour, got.minute, got.second}),
                (std::vector<int>{expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday, expected.tm_hour,
                                  expected.tm_min, expected.tm_sec}))
          << seconds + step;
    }
  }
}

TEST(SignalSafeClockTest, LocalTimeUsesThePreparedOffset) {
  LocalTime expected;
  LocalTime got;
  {
    // Five and a half hours east of UTC, so that a missing offset shows.
    ScopedEnvironmentVariable zone("TZ", "XYZ-5:30");
    ::tzset();
    // Must follow tzset, so that the offset taken is that of the zone just set.
    PrepareSignalSafeLocalTime();
    // The two clocks are read one after the other and may fall into different seconds; a new
    // attempt gets a pair from the same one.
    for (int attempt = 0; attempt < 3; ++attempt) {
      expected = CurrentLocalTime();
      got = SignalSafeLocalTime();
      if (got.second == expected.second) break;  // else a second boundary passed in between
    }
  }
  ::tzset();
  // Prepared again outside the block, so the test zone's offset does not stay for later tests.
  PrepareSignalSafeLocalTime();
  EXPECT_EQ(
      (std::vector<int>{got.year, got.month, got.day, got.hour, got.minute, got.second}),
      (std::vector<int>{expected.year, expected.month, expected.day, expected.hour, expected.minute, expected.second}));
}

}  // namespace
}  // namespace parlevox::testing
