/*
 * Runs the built program with a token on its command line and checks that its log has the start
 * banner, with the token masked, and the system line.
 */
#include <gtest/gtest.h>

#include "support/process_runner.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

TEST(StartupBanner, WritesMaskedBannerAndOsLine) {
  TempHome home;
  const ProcessResult run = RunProcess({BuiltProgram("ParlevoxSetup"), "-startHarbor", "-settoken", "abc"},
                                       home.environment());
  const std::string log = ReadFileText(home.log_path());
  EXPECT_NE(log.find("ZelvanParlevoxSetup (Version 1660) started: [-startHarbor -settoken \"XXX\"]\r\n"),
            std::string::npos)
      << log;
  // Searches the whole log, so the token must not appear in any later line either.
  EXPECT_EQ(log.find("abc"), std::string::npos);
  EXPECT_NE(log.find("OS: Linux "), std::string::npos);
  (void)run;
}

}  // namespace
}  // namespace parlevox::testing
