// The start-up sequence of the built program: banner, OS line, the log
// between runs and the one-time removal of an older version's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/zelvan_reg.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
 protected:
  // Member initialisation has already built home_, so its environment can be copied here. The copy
  // is what later changes go into.
  void SetUp() override {
    // A run that installs downloads from a port where nothing listens and
    // ends after a few milliseconds of pauses.
    environment_ = home_.environment();
    // The program under test is a separate process, so the settings path reaches it through the
    // environment given to each run.
    environment_["PARLEVOX_SETUP_SETTINGS"] = home_.root() + "/settings.ini";
    WriteFileText(environment_["PARLEVOX_SETUP_SETTINGS"],
                  "[distribution]\nbase_url = https://127.0.0.1:1/\nretry_pause_ms = 1\n");
  }
  // The arguments are taken by value because the program's own path is inserted in front of them;
  // the caller's list stays as it was.
  ProcessResult Program(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), BuiltProgram("ParlevoxSetup"));
    return RunProcess(arguments, environment_);
  }
  ProcessResult Reg(const std::vector<std::string>& arguments) { return RunZelvanReg(arguments, environment_); }
  std::string Log() { return ReadFileText(home_.log_path()); }
  // A test may call this before the first run, when the log's directory may not exist yet, so the
  // directory is created first.
  void WriteOldLog() {
    fs::create_directories(fs::path(home_.log_path()).parent_path());
    WriteFileText(home_.log_path(), "old version's log\r\n");
  }
  // Gives the printed text of the query, in which the tests look for the type and data of the
  // marker.
  std::string MarkerQuery() { return Reg({"query", kProductKey, "/v", "InstallerOldLogsRemovedV2"}).out; }

  TempHome home_;
  std::map<std::string, std::string> environment_;
};

TEST_F(StartupTest, BannerMasksTheTokenInEverySpelling) {
  // In the third case the value after the switch is empty: the empty argument and the "abc" behind
  // it come out as a single "XXX", while "x y" of the next switch stays readable.
  const struct {
    std::vector<std::string> arguments;
    std::string banner;
  } cases[] = {
      {{"-startHarbor", "-settoken", "abc"}, R"([-startHarbor -settoken "XXX"])"},
      {{"/SETTOKEN", "a b"}, R"([/SETTOKEN "XXX"])"},
      {{"-SetToken", "", "abc", "-iid", "x y"}, R"([-SetToken "XXX" -iid "x y"])"},
      {{}, "[]"},
  };
  for (const auto& c : cases) {
    // Runs append to the log, so it is removed first; otherwise a banner or token from an earlier
    // case could decide this one.
    fs::remove(home_.log_path());
    Program(c.arguments);
    const std::string log = Log();
    EXPECT_NE(log.find("ZelvanParlevoxSetup (Version 1660) started: " + c.banner + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("abc"), std::string::npos) << log;
    EXPECT_EQ(log.find("a b"), std::string::npos) << log;
    // The three digits are the end of the time stamp before the text. The dot does not match CR or
    // LF, so the description has to end on the same line.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d{3} OS: Linux \S+ \((x64|x86)\) - .+\r\n)"))) << log;
  }
}

// Replays of hostile command lines: the token stays hidden whatever the other
// arguments hold, and no value can start a line that looks like the program's.
TEST_F(StartupTest, HostileArgumentsNeitherRevealTheTokenNorForgeLines) {
  // The first case hides a copy of the switch inside another value, so masking must follow
  // argument borders and not the first match in the joined text. The last case passes a real CR
  // and LF, but its banner is a raw string and expects them spelled out as backslash sequences.
  const struct {
    std::vector<std::string> arguments;
    std::string banner;
  } cases[] = {
      {{"-retranslate", "-iid", "x -settoken ", "-settoken", "SECRET2"},
       R"([-retranslate -iid "x -settoken " -settoken "XXX"])"},
      {{"-retranslate", "-SetToken=SECRET2"}, R"([-retranslate -SetToken=XXX])"},
      {{"-retranslate", "--settoken", "SECRET2"}, R"([-retranslate --settoken "XXX"])"},
      {{"-retranslate", "-settoken SECRET2"}, R"([-retranslate "-settoken XXX"])"},
      {{"-retranslate", "-iid", "a\r\n2026-01-01 00:00:00.000 FORGED LINE"},
       R"([-retranslate -iid "a\r\n2026-01-01 00:00:00.000 FORGED LINE"])"},
  };
  for (const auto& c : cases) {
    fs::remove(home_.log_path());
    Program(c.arguments);
    const std::string log = Log();
    EXPECT_NE(log.find("ZelvanParlevoxSetup (Version 1660) started: " + c.banner + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("SECRET2"), std::string::npos) << log;
    // The forged text itself is part of the banner, so only its appearance directly after a line
    // feed counts as a failure.
    EXPECT_EQ(log.find("\n2026-01-01 00:00:00.000 FORGED"), std::string::npos) << log;
  }
}

TEST_F(StartupTest, SecondRunAppendsAfterAnEmptyLinePair) {
  Program({"-retranslate"});
  const std::string first = Log();
  ASSERT_FALSE(first.empty());
  Program({"-retranslate"});
  const std::string both = Log();
  // This must hold before the next check: it proves the log is at least as long as the first one,
  // so substr cannot throw.
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  EXPECT_EQ(both.substr(first.size(), 4), "\r\n\r\n");
  // The search starts behind the first run's text, which contains the same banner.
  EXPECT_NE(both.find("started: [-retranslate]", first.size()), std::string::npos);
}

TEST_F(StartupTest, OlderVersionsLogIsRemovedOncePerUser) {
  WriteOldLog();
  Program({});
  EXPECT_EQ(Log().find("old version's log"), std::string::npos);
  EXPECT_NE(MarkerQuery().find("    InstallerOldLogsRemovedV2    REG_DWORD    0x1"), std::string::npos);

  // The marker is set: the next run keeps the log and appends.
  const std::string kept = Log();
  Program({});
  // Comparing the whole earlier log as a prefix catches both a second removal and a rewrite.
  EXPECT_EQ(Log().compare(0, kept.size(), kept), 0);
}

TEST_F(StartupTest, MarkerOfTheWrongTypeOrValueCountsAsNotSet) {
  const struct {
    const char* type;
    const char* data;
  } markers[] = {{"REG_SZ", "1"}, {"REG_DWORD", "2"}, {"REG_DWORD", "0"}};
  // Each pass ends with a valid marker set by the program, so the next one must write the old log
  // again and overwrite the marker.
  for (const auto& marker : markers) {
    WriteOldLog();
    ASSERT_EQ(Reg({"add", kProductKey, "/v", "InstallerOldLogsRemovedV2", "/t", marker.type, "/d", marker.data, "/f"})
                  .exit_code,
              0);
    Program({});
    EXPECT_EQ(Log().find("old version's log"), std::string::npos) << marker.type << " " << marker.data;
    // Both type and value must have been replaced: REG_SZ "1" has the right digit but still has to
    // become a REG_DWORD.
    EXPECT_NE(MarkerQuery().find("REG_DWORD    0x1"), std::string::npos) << MarkerQuery();
  }
}

}  // namespace
}  // namespace parlevox::testing
