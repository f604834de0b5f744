#include "log/log_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "support/process_runner.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

const std::regex kLinePattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (.*)$)");

// Splits a log at CR LF; every piece must be a whole line with its own prefix.
std::vector<std::string> Messages(const std::string& content) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find("\r\n", start);
    const std::string line = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, kLinePattern)) << "broken line: [" << line << "]";
    if (!match.empty()) messages.push_back(match[1]);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return messages;
}

class LogFileTest : public ::testing::Test {
 protected:
  std::string base() const { return home_.root() + "/logs/Run"; }
  std::string current() const { return base() + ".log"; }
  std::string previous() const { return base() + "-1.log"; }
  void SetUp() override { fs::create_directories(home_.root() + "/logs"); }
  // Two log_writer processes, P0 and P1, writing lines into the log at once.
  std::vector<ProcessResult> RunTwoWriters(int lines) const {
    const std::string writer = BuiltProgram("standins/log_writer");
    return RunProcessesAtOnce(
        {{writer, base(), "P0", std::to_string(lines)}, {writer, base(), "P1", std::to_string(lines)}});
  }

  TempHome home_;
};

TEST_F(LogFileTest, FirstRunStartsAtOffsetZeroAndSecondRunIsSeparated) {
  {
    Logger logger(base());
    ASSERT_TRUE(fs::exists(current()));
    EXPECT_EQ(fs::file_size(current()), 0u);
    logger.Write("first %d", 1);
  }
  const std::string first = ReadFileText(current());
  EXPECT_TRUE(std::regex_match(first.substr(0, first.size() - 2), kLinePattern)) << first;
  EXPECT_EQ(first.substr(23), " first 1\r\n");
  {
    Logger logger(base());
    logger.Write("second");
  }
  const std::string both = ReadFileText(current());
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  EXPECT_EQ(both.substr(first.size(), 4), "\r\n\r\n");
  EXPECT_EQ(both.substr(first.size() + 4 + 23), " second\r\n");
}

TEST_F(LogFileTest, OversizedGenerationsAreDeletedAtStartAndExactLimitIsKept) {
  struct Case {
    std::uintmax_t current_size;
    std::uintmax_t previous_size;
    bool current_kept;
    bool previous_kept;
  };
  const Case cases[] = {
      {4194305, 100, false, true},
      {100, 4194305, true, false},
      {4194304, 4194304, true, true},
      {4194305, 4194305, false, false},
  };
  for (const Case& c : cases) {
    WriteFileText(current(), std::string(c.current_size, 'c'));
    WriteFileText(previous(), std::string(c.previous_size, 'p'));
    { Logger logger(base()); }
    EXPECT_EQ(fs::exists(previous()), c.previous_kept) << c.current_size << "/" << c.previous_size;
    // The current file is always reopened; a deleted one comes back empty.
    EXPECT_EQ(fs::file_size(current()), c.current_kept ? c.current_size + 4 : 0u)
        << c.current_size << "/" << c.previous_size;
    fs::remove(current());
    fs::remove(previous());
  }
}

TEST_F(LogFileTest, RotatesBeforeALineWhenOverTheLimit) {
  WriteFileText(previous(), "oldest generation");
  WriteFileText(current(), std::string(Logger::kSizeLimit - 4, 'x'));  // the separator makes it exactly the limit
  Logger logger(base());
  logger.Write("at the limit");  // size == limit: no rotation yet
  EXPECT_EQ(ReadFileText(previous()), "oldest generation");
  logger.Write("over the limit");
  const std::string rotated = ReadFileText(previous());
  EXPECT_EQ(rotated.size(), Logger::kSizeLimit + 23 + std::string(" at the limit\r\n").size());
  EXPECT_NE(rotated.find("at the limit"), std::string::npos);
  EXPECT_EQ(Messages(ReadFileText(current())), std::vector<std::string>{"over the limit"});
}

// While another process holds the rotation lock, lines go on into the current
// file without waiting for it, and follow that process's rotation as soon as
// its fresh file is there; the first line after the lock is free rotates.
TEST_F(LogFileTest, ARotationLockHeldElsewhereHoldsNoLineBack) {
  WriteFileText(previous(), "oldest generation");
  WriteFileText(current(), std::string(Logger::kSizeLimit + 1, 'x'));
  Logger logger(base());
  FileLock other;
  ASSERT_TRUE(other.TryAcquire(current() + ".lock"));

  logger.Write("over the limit, lock held");
  EXPECT_EQ(ReadFileText(previous()), "oldest generation");
  EXPECT_NE(ReadFileText(current()).find("over the limit, lock held"), std::string::npos);

  // The holder rotates: its fresh file takes the next line.
  fs::rename(current(), previous());
  WriteFileText(current(), "");
  logger.Write("after the other rotation");
  EXPECT_EQ(Messages(ReadFileText(current())), std::vector<std::string>{"after the other rotation"});
  EXPECT_EQ(ReadFileText(previous()).find("after the other rotation"), std::string::npos);

  // Over the limit again, once the lock is free: this logger rotates itself.
  WriteFileText(current(), std::string(Logger::kSizeLimit + 1, 'y'));
  logger.Write("still held");
  EXPECT_EQ(ReadFileText(previous()).front(), 'x');
  other.Release();
  logger.Write("lock free");
  EXPECT_EQ(ReadFileText(previous()).front(), 'y');
  EXPECT_EQ(Messages(ReadFileText(current())), std::vector<std::string>{"lock free"});
}

TEST_F(LogFileTest, MessageLimitCountsUtf16Units) {
  const std::string cyrillic = "\xD1\x8F";        // one unit, two bytes
  const std::string astral = "\xF0\x9F\x98\x80";  // two units, four bytes
  struct Case {
    std::string message;
    bool whole;
  };
  std::string astral_8190;
  for (int i = 0; i < 4095; ++i) astral_8190 += astral;
  std::string cyrillic_8191;
  for (int i = 0; i < 8191; ++i) cyrillic_8191 += cyrillic;
  const Case cases[] = {
      {std::string(8191, 'a'), true},    {std::string(8192, 'a'), false}, {cyrillic_8191, true},
      {cyrillic_8191 + cyrillic, false}, {astral_8190 + "a", true},       {astral_8190 + astral, false},
      {std::string(100000, 'a'), false},
  };
  for (const Case& c : cases) {
    fs::remove(current());
    {
      Logger logger(base());
      logger.Write("%s", c.message.c_str());
    }
    const std::string content = ReadFileText(current());
    if (c.whole) {
      EXPECT_EQ(content.substr(24), c.message + "\r\n");
    } else {
      EXPECT_EQ(content.substr(24), Logger::kTooBigText);
    }
  }
}

TEST_F(LogFileTest, StoresCyrillicAsUtf8AndReplacesInvalidBytes) {
  {
    Logger logger(base());
    logger.Write(
        "Path [%s]",
        "/home/\xD0\xBF\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB7\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C");
    logger.Write("bad [%s]", "\xFF\xFE");
  }
  EXPECT_EQ(Messages(ReadFileText(current())),
            (std::vector<std::string>{"Path [/home/пользователь]", "bad [\xEF\xBF\xBD\xEF\xBF\xBD]"}));
}

TEST_F(LogFileTest, LoggerWithoutFileWritesNothing) {
  Logger logger(home_.root() + "/missing-folder/Run");
  logger.Write("lost");
  logger.Flush();
  EXPECT_FALSE(fs::exists(home_.root() + "/missing-folder"));
}

void ExpectEveryWriterComplete(const std::vector<std::string>& messages, int writers, int lines) {
  std::map<std::string, int> next;
  for (const std::string& message : messages) {
    std::istringstream fields(message);
    std::string word, tag, line_word;
    int number = -1;
    fields >> word >> tag >> line_word >> number;
    ASSERT_EQ(word, "writer") << message;
    EXPECT_EQ(number, next[tag]++) << "out of order or lost in writer " << tag;
  }
  EXPECT_EQ(static_cast<int>(next.size()), writers);
  for (const auto& [tag, count] : next) EXPECT_EQ(count, lines) << tag;
}

TEST_F(LogFileTest, FourThreadsWriteWholeLines) {
  constexpr int kLines = 10000;
  {
    Logger logger(base());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&logger, t] {
        for (int i = 0; i < kLines; ++i) logger.Write("writer T%d line %d [payload]", t, i);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  // 40,000 lines pass the size limit once: the first part is in the previous generation.
  ASSERT_TRUE(fs::exists(previous()));
  ExpectEveryWriterComplete(Messages(ReadFileText(previous()) + ReadFileText(current())), 4, kLines);
}

TEST_F(LogFileTest, TwoProcessesWriteWholeLines) {
  constexpr int kLines = 10000;
  for (const auto& result : RunTwoWriters(kLines)) ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string content = ReadFileText(current());
  // Each process that opened a non-empty file first wrote the run separator.
  for (std::size_t at; (at = content.find("\r\n\r\n")) != std::string::npos;) content.erase(at, 2);
  if (content.rfind("\r\n", 0) == 0) content.erase(0, 2);
  ExpectEveryWriterComplete(Messages(content), 2, kLines);
}

// Two processes rotating one log at once never lose a generation: after every
// rotation the previous file is a whole one, over the size limit.
TEST_F(LogFileTest, TwoProcessesRotatingKeepWholeGenerations) {
  constexpr int kLines = 60000;
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    fs::remove(current());
    fs::remove(previous());
    for (const auto& result : RunTwoWriters(kLines)) ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_TRUE(fs::exists(previous()));
    EXPECT_GT(fs::file_size(previous()), Logger::kSizeLimit);
  }
}

// The log name may hold a link planted by someone else: it is never followed,
// neither to a FIFO (which would hang the run) nor to a file elsewhere.
TEST_F(LogFileTest, LinkAtTheLogNameIsNotFollowed) {
  const std::string fifo = home_.root() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string elsewhere = home_.root() + "/elsewhere.txt";
  WriteFileText(elsewhere, "untouched");
  for (const std::string& target : {fifo, elsewhere}) {
    fs::remove(current());
    fs::create_symlink(target, current());
    const ProcessResult run = RunProcess({BuiltProgram("standins/log_writer"), base(), "P", "3"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("Logger: the log file cannot be used"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(ReadFileText(elsewhere), "untouched");
  fs::remove(current());
  ASSERT_EQ(::mkfifo(current().c_str(), 0600), 0);
  const ProcessResult fifo_run = RunProcess({BuiltProgram("standins/log_writer"), base(), "P", "3"});
  EXPECT_EQ(fifo_run.exit_code, 0);
  EXPECT_NE(fifo_run.err.find("Logger: the log file cannot be used; nothing is logged to it [" + current() + "]"),
            std::string::npos)
      << fifo_run.err;
}

}  // namespace
}  // namespace parlevox::testing
