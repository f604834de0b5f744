#include "base/logging.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace parlevox {
namespace {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = FormatLogLine(format, args);
  va_end(args);
  return line;
}

class RecordingSink : public LogSink {
 public:
  void Append(std::string_view line) override { lines.emplace_back(line); }
  void Flush() override { ++flushes; }
  std::vector<std::string> lines;
  int flushes = 0;
};

// No value can start a line of its own: control characters are written
// visibly wherever they come from.
TEST(LoggingTest, ControlCharactersAreVisible) {
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"a\r\n2026-01-01 00:00:00.000 FORGED LINE", "[a\\r\\n2026-01-01 00:00:00.000 FORGED LINE]\r\n"},
      {"tab\there", "[tab\\there]\r\n"},
      {"esc\x1b[31mred", "[esc\\x1b[31mred]\r\n"},
      {"del\x7f bell\a", "[del\\x7f bell\\x07]\r\n"},
      {"plain \\n stays", "[plain \\n stays]\r\n"},
      {"\xd0\x9f\xff", "[\xd0\x9f\xef\xbf\xbd]\r\n"},
      // What ends or reorders a line in a reader's view is shown as well.
      {"next\xc2\x85line", "[next\\u0085line]\r\n"},
      {"c1\xc2\x80\xc2\x9b", "[c1\\u0080\\u009b]\r\n"},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", "[line\\u2028para\\u2029]\r\n"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae", "[\\u202a\\u202b\\u202c\\u202d\\u202e]\r\n"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "[\\u2066\\u2067\\u2068\\u2069]\r\n"},
      // Their neighbours, and other text, stay as they are.
      {"\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "[\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa]\r\n"},
      {"cut \xe2\x80", "[cut \xef\xbf\xbd\xef\xbf\xbd]\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format("[%s]", c.value), c.expected) << c.value;
}

TEST(LoggingTest, TooBigMessagesAreReplaced) {
  EXPECT_EQ(Format("%s", std::string(kMaxLogMessageUnits, 'x').c_str()),
            std::string(kMaxLogMessageUnits, 'x') + "\r\n");
  EXPECT_EQ(Format("%s", std::string(kMaxLogMessageUnits + 1, 'x').c_str()), kLogTooBigText);
  // The limit counts the message, not its visible escapes: 8191 tabs and
  // line feeds are written whole, one more is too big.
  std::string controls;
  std::string shown;
  for (std::size_t i = 0; i < kMaxLogMessageUnits; ++i) {
    controls += i % 2 == 0 ? '\t' : '\n';
    shown += i % 2 == 0 ? "\\t" : "\\n";
  }
  EXPECT_EQ(Format("%s", controls.c_str()), shown + "\r\n");
  EXPECT_EQ(Format("%s", (controls + "\n").c_str()), kLogTooBigText);
  EXPECT_EQ(Format("a\tb%s", std::string(kMaxLogMessageUnits - 3, 'x').c_str()),
            "a\\tb" + std::string(kMaxLogMessageUnits - 3, 'x') + "\r\n");
  // An invalid byte counts as the one unit of its replacement.
  std::string replaced;
  for (std::size_t i = 0; i < kMaxLogMessageUnits; ++i) replaced += "\xEF\xBF\xBD";
  EXPECT_EQ(Format("%s", std::string(kMaxLogMessageUnits, '\xFF').c_str()), replaced + "\r\n");
  EXPECT_EQ(Format("%s", std::string(10 * 1024 * 1024, 'x').c_str()), kLogTooBigText);
}

TEST(LoggingTest, LinesGoToTheMainLoggerOnlyWhenOneIsSet) {
  LogLine("dropped %d", 1);
  FlushLog();
  auto sink = std::make_shared<RecordingSink>();
  SetMainLogger(sink);
  LogLine("kept %d", 2);
  FlushLog();
  LogTo(nullptr, "nowhere");
  SetMainLogger(nullptr);
  LogLine("dropped %d", 3);
  EXPECT_EQ(sink->lines, std::vector<std::string>{"kept 2\r\n"});
  EXPECT_EQ(sink->flushes, 1);
}

}  // namespace
}  // namespace parlevox
