/*
 * Feeds argument lists to CommandLineParser and checks the options, results and errors that come
 * out. Most tests use ParseAndDispatch, which registers the run options on a fresh parser, parses,
 * dispatches and returns what can be observed as one Parsed. Two tests build a bare parser
 * instead, for an empty list and for handlers of their own. The RunOptionsTest cases go one step
 * further and pass the parsed options to the functions that derive the installer flags, run mode
 * and setup parameters.
 */
#include "startup/command_line_parser.h"

#include <gtest/gtest.h>

#include "startup/run_options.h"

namespace parlevox {
namespace {

struct Parsed {
  RunOptions options;
  std::uint32_t dispatched = 0;
  bool exit_after_dispatch = false;
  bool valid = false;
  std::vector<std::string> reports;
  std::vector<std::string> errors;
};

// The callbacks write into the local result, which is declared before the parser and so outlives
// it. The report callback only notes the name and returns 0, so no report leaves the test.
Parsed ParseAndDispatch(std::vector<std::string> arguments) {
  Parsed parsed;
  CommandLineParser parser;
  parser.SetErrorCallback([&](const std::string& message) { parsed.errors.push_back(message); });
  RegisterRunOptions(parser, &parsed.options, [&](const std::string& name) {
    parsed.reports.push_back(name);
    return 0u;
  });
  arguments.insert(arguments.begin(), "/opt/ParlevoxSetup");
  parser.Parse(arguments);
  parsed.dispatched = parser.Dispatch();
  // Read after Dispatch, because the handlers that run there decide this flag.
  parsed.exit_after_dispatch = parser.exit_after_dispatch();
  parsed.valid = parser.valid();
  return parsed;
}

TEST(CommandLineParserTest, SwitchesAreCaseInsensitiveAndTakeEitherPrefix) {
  for (const char* spelling : {"-silent", "/SILENT", "-Silent", "/silent"}) {
    const Parsed parsed = ParseAndDispatch({spelling});
    EXPECT_TRUE(parsed.options.silent) << spelling;
    EXPECT_TRUE(parsed.valid);
    EXPECT_EQ(parsed.dispatched, 0u);
  }
  const Parsed double_dash = ParseAndDispatch({"--silent"});
  EXPECT_FALSE(double_dash.options.silent);  // names the option "-silent", which is unknown
  EXPECT_FALSE(double_dash.valid);
  EXPECT_EQ(double_dash.dispatched, 1u);
  EXPECT_EQ(double_dash.errors, std::vector<std::string>{"invalid command line arguments"});
}

// Plain switches count wherever they stand, even after the unknown option, as -startHarbor shows.
// Value options run in order and stop at the unknown one, so a token behind it stays empty.
TEST(CommandLineParserTest, UnknownOptionEndsDispatchButSwitchesStay) {
  const Parsed parsed = ParseAndDispatch({"-silent", "-bogus", "-settoken", "tok"});
  EXPECT_TRUE(parsed.options.silent);
  EXPECT_EQ(parsed.options.token, "");
  EXPECT_EQ(parsed.dispatched, 1u);
  EXPECT_FALSE(parsed.exit_after_dispatch);
  // Value options before the unknown one still ran.
  const Parsed before = ParseAndDispatch({"-settoken", "tok", "-bogus", "-startHarbor"});
  EXPECT_EQ(before.options.token, "tok");
  EXPECT_TRUE(before.options.startharbor);
}

// Arguments before the first option and surplus values do not make the line invalid. An option
// without its value leaves an empty text and is no error either.
TEST(CommandLineParserTest, ValuesFollowTheirOptionAndOnlyTheFirstCounts) {
  const Parsed parsed = ParseAndDispatch({"stray", "", "-settoken", "", "first", "second", "-silent", "dropped",
                                          "-settoken", "again", "-iid", "ID", "-dstr", "browser", "-embedded", "x"});
  EXPECT_EQ(parsed.options.token, "again");  // processed twice, in order
  EXPECT_EQ(parsed.options.iid, "ID");
  EXPECT_EQ(parsed.options.dstr, "browser");
  EXPECT_TRUE(parsed.options.silent);
  EXPECT_TRUE(parsed.valid);
  const Parsed empty = ParseAndDispatch({"-settoken", "-iid", "-dstr"});
  EXPECT_EQ(empty.options.token, "");
  EXPECT_EQ(empty.options.iid, "");
  EXPECT_EQ(empty.dispatched, 0u);
}

// A later option clears the exit flag again: with -iid behind the report, the report is still
// handled but the run goes on. Without a file name the handler gets an empty text.
TEST(CommandLineParserTest, ReportHandlerEndsTheRunOnlyWhenItRanLast) {
  const Parsed last = ParseAndDispatch({"-nosendtelemetry", "-sendreport", "archive.zip"});
  EXPECT_EQ(last.reports, std::vector<std::string>{"archive.zip"});
  EXPECT_TRUE(last.exit_after_dispatch);
  EXPECT_TRUE(last.options.nosendtelemetry);
  const Parsed followed = ParseAndDispatch({"-sendreport", "archive.zip", "-iid", "X"});
  EXPECT_EQ(followed.reports.size(), 1u);
  EXPECT_FALSE(followed.exit_after_dispatch);
  const Parsed nameless = ParseAndDispatch({"-sendreport"});
  EXPECT_EQ(nameless.reports, std::vector<std::string>{""});
}

// Dispatch returns 0 here although the parser is invalid, so its result alone does not reveal a
// failed parse; valid() does.
TEST(CommandLineParserTest, MissingArgumentListIsInvalid) {
  CommandLineParser parser;
  int errors = 0;
  parser.SetErrorCallback([&](const std::string&) { ++errors; });
  parser.Parse({});
  EXPECT_FALSE(parser.valid());
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(parser.Dispatch(), 0u);
}

// Once a handler sets stop, its own return value becomes the result of Dispatch and later options
// do not run.
TEST(CommandLineParserTest, HandlerCanStopDispatch) {
  CommandLineParser parser;
  std::vector<std::string> ran;
  parser.AddOption("a", [&](const std::vector<std::string>&, bool* stop, bool*) {
    ran.push_back("a");
    *stop = true;
    return 7u;
  });
  parser.AddOption("b", [&](const std::vector<std::string>&, bool*, bool*) {
    ran.push_back("b");
    return 0u;
  });
  parser.Parse({"prog", "-A", "-b"});
  EXPECT_EQ(parser.Dispatch(), 7u);
  EXPECT_EQ(ran, std::vector<std::string>{"a"});
}

// Leading blanks and a sign are accepted, reading ends at the first character that is no digit,
// and large values are clamped to 32 bits. "  +17xyz" gives 17; "abc" and "0" give 0, which is
// replaced by the own id, here 777.
TEST(RunOptionsTest, UserPidParsing) {
  const struct {
    const char* text;
    std::int32_t expected;  // 0 stands for the own id
  } cases[] = {
      {"4242", 4242},
      {"  +17xyz", 17},
      {" -5", -5},
      {"0", 0},
      {"abc", 0},
      {"", 0},
      {"99999999999", 2147483647},
      {"\t12", 12},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUserPid(c.text, 777), c.expected == 0 ? 777 : c.expected) << c.text;
  }
  const Parsed parsed = ParseAndDispatch({"-userpid", "4242", "C:\\Some Dir\\", "ignored"});
  EXPECT_EQ(parsed.options.user_pid, 4242);
  EXPECT_EQ(parsed.options.user_pid_text, "C:\\Some Dir\\");
  // Text without a number falls back to the own process id, while a missing value leaves the field
  // at 0.
  EXPECT_NE(ParseAndDispatch({"-userpid", "abc"}).options.user_pid, 0);
  EXPECT_EQ(ParseAndDispatch({"-userpid"}).options.user_pid, 0);
}

// The text order is independent of the order typed and of the flag bits. These three options give
// 1 + 4 + 32 = 37, so bit 1 belongs to one of them, although -permachine comes first in the text.
TEST(RunOptionsTest, ForwardedOptionsKeepTheirFixedOrder) {
  EXPECT_EQ(ForwardedOptionsText(0), "");
  EXPECT_EQ(ForwardedOptionsText(63),
            " -permachine -nodesktop -nowizardfocus -norestart -silentinauditmode -delayautostart");
  const Parsed parsed = ParseAndDispatch({"-delayautostart", "-norestart", "-nodesktop"});
  EXPECT_EQ(InstallerFlags(parsed.options), 1u | 4u | 32u);
  EXPECT_EQ(MakeSetupParameters(parsed.options).forwarded_options, " -nodesktop -norestart -delayautostart");
}

// -startHarbor wins over -retranslate, which wins over -silent; with none of them the wizard runs.
// Likewise -hidewizardcomplete (2) wins over -hidewizard (1).
TEST(RunOptionsTest, ModeAndWizardPrecedence) {
  EXPECT_EQ(ChooseRunMode(ParseAndDispatch({"-startHarbor", "-retranslate"}).options), RunMode::kPostInstall);
  EXPECT_EQ(ChooseRunMode(ParseAndDispatch({"-retranslate", "-silent"}).options), RunMode::kTokenHandover);
  EXPECT_EQ(ChooseRunMode(ParseAndDispatch({"-silent"}).options), RunMode::kSilentInstall);
  EXPECT_EQ(ChooseRunMode(ParseAndDispatch({}).options), RunMode::kWizardInstall);
  EXPECT_EQ(WizardMode(ParseAndDispatch({"-hidewizard", "-hidewizardcomplete"}).options), 2);
  EXPECT_EQ(WizardMode(ParseAndDispatch({"-hidewizard"}).options), 1);
  EXPECT_EQ(WizardMode(ParseAndDispatch({}).options), 0);
}

// Only -permachine reaches the forwarded text; the other options checked here travel as fields.
// -install, -uninstall and -upgradeFromHarbor1 must still be accepted, or the line would be
// invalid.
TEST(RunOptionsTest, SetupParametersFromOptions) {
  const Parsed parsed = ParseAndDispatch(
      {"-launchharbor", "-nolicence", "-uselocalinstaller", "-upgrade", "-migrateembeddedparlevoxsettings", "-settoken",
       "t", "-iid", "I", "-hidewizard", "-install", "-uninstall", "-upgradeFromHarbor1", "-permachine"});
  const SetupParameters p = MakeSetupParameters(parsed.options);
  EXPECT_TRUE(p.launch_harbor && p.nolicence && p.use_local_installer && p.upgrade && p.migrate_embedded_settings);
  EXPECT_FALSE(p.delay_autostart);
  EXPECT_EQ(p.token, "t");
  EXPECT_EQ(p.iid, "I");
  EXPECT_EQ(p.wizard_mode, 1);
  EXPECT_EQ(p.forwarded_options, " -permachine");
  EXPECT_EQ(p.user_pid, 0);
  EXPECT_TRUE(parsed.valid);
}

}  // namespace
}  // namespace parlevox
