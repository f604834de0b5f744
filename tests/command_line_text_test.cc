/*
 * Checks a command line as text: rendering it from arguments, and masking the token in the
 * rendered line. The two depend on each other, since masking looks for a value in double quotes
 * and rendering puts the token in them. The last test runs them in that order.
 */
#include "base/command_line_text.h"

#include <gtest/gtest.h>

namespace parlevox {
namespace {

// Only a closed pair of quotes with something in it is replaced; a bare, empty or unterminated
// value is left as it stands.
TEST(MaskTokenForLogTest, Cases) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"(-startHarbor -settoken "abc")", R"(-startHarbor -settoken "XXX")"},
      {R"(-settoken "abc" -silent)", R"(-settoken "XXX" -silent)"},
      {R"(/SETTOKEN "a b")", R"(/SETTOKEN "XXX")"},
      {R"(-SetToken "x" -settoken "second")", R"(-SetToken "XXX" -settoken "XXX")"},
      {R"(-settoken "")", R"(-settoken "")"},
      {R"(-settoken "unterminated)", R"(-settoken "unterminated)"},
      {R"(-settoken abc)", R"(-settoken abc)"},
      {R"(settoken "abc")", R"(settoken "abc")"},
      {R"("C:\x" -settoken "a" -iid "b")", R"("C:\x" -settoken "XXX" -iid "b")"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskTokenForLog(c.input), c.expected) << c.input;
}

TEST(RenderCommandLineTest, QuotesWhatNeedsItAndAlwaysTheToken) {
  const struct {
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {{"-startHarbor", "-settoken", "abc"}, R"(-startHarbor -settoken "abc")"},
      {{"/SETTOKEN", "a b"}, R"(/SETTOKEN "a b")"},
      {{"-settoken", "", "tok"}, R"(-settoken "tok")"},
      {{"", "-x"}, R"("" -x)"},
      {{"-settoken", "-silent"}, R"(-settoken -silent)"},
      {{"-settoken", "a\"b\\"}, R"(-settoken "ab")"},
      {{"-iid", "with blank", "q\"uote"}, R"(-iid "with blank" "q\"uote")"},
      {{"a b\\"}, R"("a b\\")"},
      {{"a\\ b"}, R"("a\ b")"},
      {{"--settoken", "abc"}, R"(--settoken abc)"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RenderCommandLine(c.arguments), c.expected);
}

TEST(RenderCommandLineTest, TokenNeverSurvivesMasking) {
  const std::vector<std::vector<std::string>> lists = {
      {"-settoken", "secret"},     {"/SetToken", "se\"cret"},     {"-SETTOKEN", "se cret\\"},
      {"-settoken", "", "secret"}, {"/settoken", "secret\"\\\""}, {"-x", "-settoken", "secret", "-settoken", "secret"},
  };
  for (const auto& arguments : lists) {
    const std::string logged = MaskTokenForLog(RenderCommandLine(arguments));
    EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
    // The tail is searched for too, in case masking stopped in the middle of a token.
    EXPECT_EQ(logged.find("cret"), std::string::npos) << logged;
  }
}

}  // namespace
}  // namespace parlevox
