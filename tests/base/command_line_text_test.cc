/*
 * Checks how an argument list is written into the log: quoted where an argument needs it, with the
 * value of the token option replaced by XXX. Each table pairs a list with the exact line expected,
 * and the last test only searches the lines for remains of the token. The cases also fix which
 * spellings count as the token option and where its value is looked for.
 */
#include "base/command_line_text.h"

#include <gtest/gtest.h>

namespace parlevox {
namespace {

// An empty argument after the option is passed over and the next one taken as the token, so "",
// "tok" give a single "XXX". An argument such as -silent is the next option, not a token, and
// stays readable.
TEST(MaskTokenForLogTest, QuotesWhatNeedsItAndMasksTheToken) {
  const struct {
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {{"-startHarbor", "-settoken", "abc"}, R"(-startHarbor -settoken "XXX")"},
      {{"-settoken", "abc", "-silent"}, R"(-settoken "XXX" -silent)"},
      {{"/SETTOKEN", "a b"}, R"(/SETTOKEN "XXX")"},
      {{"-SetToken", "x", "-settoken", "second"}, R"(-SetToken "XXX" -settoken "XXX")"},
      {{"-settoken", "", "tok"}, R"(-settoken "XXX")"},
      {{"", "-x"}, R"("" -x)"},
      {{"-settoken", "-silent"}, R"(-settoken -silent)"},
      {{"-settoken", "a\"b\\"}, R"(-settoken "XXX")"},
      {{"-iid", "with blank", "q\"uote"}, R"(-iid "with blank" "q\"uote")"},
      {{"a b\\"}, R"("a b\\")"},
      {{"a\\ b"}, R"("a\ b")"},
      {{"settoken", "abc"}, R"(settoken abc)"},
      {{"C:\\x", "-settoken", "a", "-iid", "b"}, R"(C:\x -settoken "XXX" -iid b)"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskTokenForLog(c.arguments), c.expected);
}

// Spellings the parser does not take are still tokens to whoever typed them,
// and no earlier argument can move the mask away from the token.
TEST(MaskTokenForLogTest, OtherSpellingsAndHostileNeighbours) {
  // Inside a single argument the mask runs to its end: "a /settoken=S3CRET b" loses the " b" too.
  // When only a blank or nothing follows the option there, the text stays as it is, and the next
  // argument is not masked on its account. -settokens is a longer word and no token option.
  const struct {
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {{"-retranslate", "-iid", "x -settoken ", "-settoken", "SECRET2"},
       R"(-retranslate -iid "x -settoken " -settoken "XXX")"},
      {{"-iid", "x -settoken \"", "-settoken", "SECRET2"}, R"(-iid "x -settoken XXX" -settoken "XXX")"},
      {{"-SetToken=S3CRET"}, R"(-SetToken=XXX)"},
      {{"-settoken:S3CRET", "-silent"}, R"(-settoken:XXX -silent)"},
      {{"--settoken", "S3CRET"}, R"(--settoken "XXX")"},
      {{"-/SETTOKEN", "S3CRET"}, R"(-/SETTOKEN "XXX")"},
      {{"-settoken S3CRET"}, R"("-settoken XXX")"},
      {{"-iid", "a /settoken=S3CRET b"}, R"(-iid "a /settoken=XXX")"},
      {{"-settokens", "value"}, R"(-settokens value)"},
      {{"-iid", "ends with -settoken"}, R"(-iid "ends with -settoken")"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskTokenForLog(c.arguments), c.expected);
}

// A command line this program builds writes a user text in double quotes
// whatever it holds, as Windows does: "-install 1234 \"abc\" ...".
TEST(MaskTokenForLogTest, UserTextsAreAlwaysQuoted) {
  const struct {
    std::vector<std::string> arguments;
    // Positions in arguments, counted from 0; one past the end, like 5 for a single argument,
    // changes nothing.
    std::vector<std::size_t> user_texts;
    const char* expected;
  } cases[] = {
      {{"-install", "1234", "abc", "-disablestartprogram"}, {2}, R"(-install 1234 "abc" -disablestartprogram)"},
      {{"-install", "0", "", "-disablestartprogram"}, {2}, R"(-install 0 "" -disablestartprogram)"},
      {{"-install", "1", "C:\\dir\\"}, {2}, R"(-install 1 "C:\dir\\")"},
      {{"-install", "1", "a\\\\"}, {2}, R"(-install 1 "a\\\\")"},
      {{"-install", "1", "in \"side\""}, {2}, R"(-install 1 "in \"side\"")"},
      {{"-install", "1", "x -settoken SECRET"}, {2}, R"(-install 1 "x -settoken XXX")"},
      {{"a", "b", "c"}, {0, 2}, R"("a" b "c")"},
      {{"a"}, {5}, R"(a)"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskTokenForLog(c.arguments, c.user_texts), c.expected);
}

// An empty token is what the option got when no value follows it.
TEST(MaskTokenForLogTest, AnEmptyTokenIsShownAsEmptyQuotes) {
  const struct {
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {{"-startharbor", "-settoken", "", "-nosendtelemetry"}, R"(-startharbor -settoken "" -nosendtelemetry)"},
      {{"-retranslate", "-settoken", ""}, R"(-retranslate -settoken "")"},
      {{"-settoken", "", "", "-x"}, R"(-settoken "" "" -x)"},
      {{"-settoken", "", "", "secret"}, R"(-settoken "XXX")"},
  };
  // Empty values stay visible only while no value follows them: "", "" before -x are both shown,
  // but "", "", "secret" shrink to one "XXX".
  for (const auto& c : cases) EXPECT_EQ(MaskTokenForLog(c.arguments), c.expected);
}

TEST(MaskTokenForLogTest, TokenNeverSurvives) {
  const std::vector<std::vector<std::string>> lists = {
      {"-settoken", "secret"},
      {"/SetToken", "se\"cret"},
      {"-SETTOKEN", "se cret\\"},
      {"-settoken", "", "secret"},
      {"/settoken", "secret\"\\\""},
      {"-x", "-settoken", "secret", "-settoken", "secret"},
      {"-iid", "/-settoken \"", "-settoken", "secret"},
      {"-iid", "\"-settoken ", "-settoken", "secret", "-exit"},
  };
  for (const auto& arguments : lists) {
    const std::string logged = MaskTokenForLog(arguments);
    // Only the tail is searched for, because a token like se"cret would be written with an escape
    // in the middle and a search for "secret" would miss it.
    EXPECT_EQ(logged.find("cret"), std::string::npos) << logged;
  }
}

}  // namespace
}  // namespace parlevox
