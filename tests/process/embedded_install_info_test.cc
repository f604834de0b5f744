#include "handoff/embedded_install_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_util.h"
#include "base/logging.h"
#include "handoff/install_info_stamp.h"
#include "log/log_file.h"
#include "platform/system_folders.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// The marker texts written backwards, so this file does not carry them either.
std::string Reversed(std::string text) { return std::string(text.rbegin(), text.rend()); }
const std::string kStart = Reversed("E85369690840697979e4DD802E2AF49B");
const std::string kEnd = Reversed("8870A5B948ADC89Ac5b425B953B07CED");

std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

// A stamped region: the payload padded with zero bytes to the region's size.
std::string Region(const std::string& payload) {
  return payload.size() >= kInstallInfoRegionSize ? payload : payload + Zeros(kInstallInfoRegionSize - payload.size());
}
std::string Block(const std::string& payload) { return kStart + Region(payload) + kEnd; }

// Parses the bytes into a record that starts stale, expecting the verdict and the fields.
void ExpectParsed(const std::string& name, const std::string& bytes, bool found, const EmbeddedInstallInfo& expected) {
  SCOPED_TRACE(name);
  EmbeddedInstallInfo info{"stale", "stale", "stale", "stale", "stale"};
  EXPECT_EQ(ParseEmbeddedInstallInfo(bytes, &info), found);
  EXPECT_EQ(info.key, expected.key);
  EXPECT_EQ(info.yuid, expected.yuid);
  EXPECT_EQ(info.date, expected.date);
  EXPECT_EQ(info.src, expected.src);
  EXPECT_EQ(info.open_url_after_install, expected.open_url_after_install);
}

TEST(EmbeddedInstallInfo, MarkersAreTheStampedTexts) {
  ASSERT_EQ(kStart.size(), 32u);
  EXPECT_EQ(InstallInfoStartMarker(), kStart);
  EXPECT_EQ(InstallInfoEndMarker(), kEnd);
}

TEST(EmbeddedInstallInfo, ParseTable) {
  struct Case {
    const char* name;
    std::string bytes;
    bool found;
    EmbeddedInstallInfo expected;
  };
  const std::string full =
      R"({"key":"k1","yuid":"42","date":"2026-01-02","src":"s","open_url_after_install":"https://x.example/a?b=c"})";
  const Case cases[] = {
      {"padded object",
       "MZ\x01" + Block(full + Zeros(1024 - full.size())) + "tail",
       true,
       {"k1", "42", "2026-01-02", "s", "https://x.example/a?b=c"}},
      {"white space around",
       Block(" \t\r\n\v\f" + full + "\n\r\t \f\v" + Zeros(10)),
       true,
       {"k1", "42", "2026-01-02", "s", "https://x.example/a?b=c"}},
      {"text after the zero byte ignored",
       Block(R"({"key":"a"})" + Zeros(1) + "not json{"),
       true,
       {"a", "", "", "", ""}},
      {"numbers as decimal text", Block(R"({"yuid":123,"key":-7,"src":1.5e3})"), true, {"-7", "123", "", "1.5e3", ""}},
      {"missing members empty", Block(R"({"other":"x"})"), true, {}},
      {"object member reads empty", Block(R"({"key":{"inner":"v"},"src":"s"})"), true, {"", "", "", "s", ""}},
      {"escapes decoded",
       Block(R"({"src":"\u00e9\"q\"","date":"\u041f"})"),
       true,
       {"", "", "\xd0\x9f", "\xc3\xa9\"q\"", ""}},
      {"last start marker wins", Block(R"({"key":"old"})") + Block(R"({"key":"new"})"), true, {"new", "", "", "", ""}},
      {"nested start markers",
       kStart + R"({"key":"old"})" + kStart + Region(R"({"key":"new"})") + kEnd,
       true,
       {"new", "", "", "", ""}},
      {"first end marker after the start",
       Block(R"({"key":"a"})") + R"({"key":"b"})" + kEnd,
       true,
       {"a", "", "", "", ""}},
      {"no markers", full, false, {}},
      {"start marker only", kStart + full, false, {}},
      {"end marker only", full + kEnd, false, {}},
      {"end before the last start", Block(full) + kStart + full, false, {}},
      {"not json", Block("key=value" + Zeros(5)), false, {}},
      {"truncated json", Block(R"({"key":"a")"), false, {}},
      {"empty region", Block(""), false, {}},
      {"only zeros", Block(Zeros(1024)), false, {}},
      {"only white space", Block(" \n\t " + Zeros(3)), false, {}},
      {"zero byte first", Block(Zeros(1) + full), false, {}},
      {"empty input", "", false, {}},
      {"region one byte short", kStart + Region(full).substr(1) + kEnd, false, {}},
      {"region one byte long", kStart + Region(full) + " " + kEnd, false, {}},
      {"unpadded region", kStart + full + kEnd, false, {}},
      {"nesting at the limit", Block(R"({"key":"d","x":[[[[[[[1]]]]]]]})"), true, {"d", "", "", "", ""}},
      {"nesting over the limit", Block(R"({"key":"d","x":[[[[[[[[1]]]]]]]]})"), false, {}},
      {"brackets inside strings do not nest",
       Block(R"({"key":"[[[[[[[[[[{{{{{{{{"})"),
       true,
       {"[[[[[[[[[[{{{{{{{{", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    ExpectParsed(c.name, c.bytes, c.found, c.expected);
  }
}

// The start marker is searched for from the end, window by window: in memory
// in windows that grow, in a file in chunks read one by one. A block anywhere
// in a program-sized file is found, also one whose marker straddles a window's
// edge, and the last of two wins however far apart they are.
TEST(EmbeddedInstallInfo, FoundAnywhereInALargeFile) {
  TempHome home;
  const std::string path = home.root() + "/program";
  const std::string old_block = Block(R"({"key":"old"})");
  const std::string block = Block(R"({"key":"new"})");
  for (const std::size_t window : {kInstallInfoFirstSearchWindow, kInstallInfoFileChunk}) {
    // Filler bytes so that the start marker begins that many bytes before the end.
    const auto marker_at_end_minus = [&](std::size_t distance, const std::string& before = {}) {
      return before + std::string(3 * window, 'x') + block + std::string(distance - block.size(), 'y');
    };
    const struct {
      const char* name;
      std::string bytes;
      bool found;
    } cases[] = {
        {"block at the very end", marker_at_end_minus(block.size()), true},
        {"marker straddles the first window's edge", marker_at_end_minus(window + 16), true},
        {"marker just inside the first window", marker_at_end_minus(window), true},
        {"marker just outside the first window", marker_at_end_minus(window + 1), true},
        {"marker straddles a farther window's edge", marker_at_end_minus(3 * window + 5), true},
        {"block first in a large file", block + std::string(5 * window, 'z'), true},
        {"last of two far apart", marker_at_end_minus(window + 7, old_block + std::string(4 * window, 'w')), true},
        {"no block in a large file", std::string(7 * window + 3, 'q'), false},
        {"start marker straddles an edge, end marker missing",
         std::string(window, 'x') + kStart + std::string(window - 16, 'y'), false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(window);
      const EmbeddedInstallInfo expected = c.found ? EmbeddedInstallInfo{"new", "", "", "", ""} : EmbeddedInstallInfo{};
      ExpectParsed(c.name, c.bytes, c.found, expected);
      WriteFileText(path, c.bytes);
      EmbeddedInstallInfo from_file;
      EXPECT_EQ(ReadEmbeddedInstallInfoFromFile(path, &from_file), c.found) << c.name;
      EXPECT_EQ(from_file.key, expected.key) << c.name;
    }
  }
}

// A block after the start marker that is not the region's size is refused with
// one line that says why; a block that is read, or no block at all, logs nothing.
TEST(EmbeddedInstallInfo, ABlockOfAnotherSizeLeavesALogLine) {
  TempHome home;
  const ScopedMainLogger logger(std::make_shared<Logger>(home.root() + "/run"));
  const std::string payload = R"({"key":"k"})";
  const struct {
    const char* name;
    std::string bytes;
    const char* line;  // nullptr: nothing logged
  } cases[] = {
      {"one byte short", kStart + Region(payload).substr(1) + kEnd,
       "ReadEmbeddedInstallInfo: stamped block refused: its region holds [1023] bytes, not [1024]"},
      {"one byte long", kStart + Region(payload) + " " + kEnd,
       "ReadEmbeddedInstallInfo: stamped block refused: its region holds [1025] bytes, not [1024]"},
      {"unpadded", "MZ" + kStart + payload + kEnd + Zeros(2000),
       "ReadEmbeddedInstallInfo: stamped block refused: its region holds [11] bytes, not [1024]"},
      {"no end marker", Block(payload) + kStart + payload,
       "ReadEmbeddedInstallInfo: stamped block refused: no end marker after the start marker"},
      {"stamped block", Block(payload), nullptr},
      {"no block", "MZ" + payload + kEnd, nullptr},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmbeddedInstallInfo info;
    EXPECT_EQ(ParseEmbeddedInstallInfo(c.bytes, &info), c.line == nullptr && c.bytes.find(kStart) != std::string::npos);
    FlushLog();
    const std::string log = ReadFileText(home.root() + "/run.log");
    const std::string added = log.substr(seen);
    seen = log.size();
    if (c.line == nullptr) {
      EXPECT_EQ(added, "");
    } else {
      EXPECT_EQ(added.substr(added.size() < 24 ? 0 : 24), std::string(c.line) + "\r\n");
    }
  }
}

// A stamped block is exactly the region's size: anything larger between the
// markers, however it is built, is refused without being parsed.
TEST(EmbeddedInstallInfo, OversizedOrDeepRegionsAreRefusedWithoutParsing) {
  const std::string filler(256 * 1024, 'x');
  const std::string cases[] = {
      kStart + R"({"key":")" + filler + R"("})" + kEnd,
      kStart + std::string(200000, '[') + kEnd,
      Block(std::string(500, '[') + std::string(500, ']')),
      Block(std::string(1024, '{')),
  };
  for (const std::string& bytes : cases) {
    EmbeddedInstallInfo info{"stale", "", "", "", ""};
    EXPECT_FALSE(ParseEmbeddedInstallInfo(bytes, &info)) << bytes.size();
    EXPECT_TRUE(info.key.empty());
  }
}

// The program reads its own block at start when it gets no arguments; a copy
// carrying a hostile block must start and end like any other.
TEST(EmbeddedInstallInfo, ProgramWithAHostileBlockRunsNormally) {
  TempHome home;
  const std::string copy = home.root() + "/ParlevoxSetup";
  fs::copy_file(BuiltProgram("ParlevoxSetup"), copy);
  {
    std::ofstream file(copy, std::ios::binary | std::ios::app);
    file << kStart << std::string(200000, '[') << kEnd;
  }
  ProcessOptions options;
  options.environment = home.environment();
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  // The post-install mode reads the block first thing.
  const ProcessResult run = RunProcess({copy, "-startHarbor"}, options);
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_GE(run.exit_code, 0) << run.err;
}

TEST(EmbeddedInstallInfo, ReadsFiles) {
  TempHome home;
  const std::string path = home.root() + "/program";
  WriteFileText(path,
                "\x7f"
                "ELF" +
                    Zeros(5000) + BuildInstallInfoBlock(R"({"yuid":9,"src":"web"})") + Zeros(100));
  EmbeddedInstallInfo info;
  ASSERT_TRUE(ReadEmbeddedInstallInfoFromFile(path, &info));
  EXPECT_EQ(info.yuid, "9");
  EXPECT_EQ(info.src, "web");

  info.key = "stale";
  EXPECT_FALSE(ReadEmbeddedInstallInfoFromFile(home.root() + "/missing", &info));
  EXPECT_TRUE(info.key.empty());
  EXPECT_FALSE(ReadEmbeddedInstallInfoFromFile(home.root(), &info));
  EXPECT_FALSE(ReadEmbeddedInstallInfoFromFile("", &info));

  // A file over the size bound is refused before anything is read (sparse, so cheap).
  fs::resize_file(path, kMaxProgramFileSize + 1);
  EXPECT_FALSE(ReadEmbeddedInstallInfoFromFile(path, &info));
}

TEST(EmbeddedInstallInfo, UnstampedProgramsCarryNoMarker) {
  for (const std::string& program : {BuiltProgram("ParlevoxSetup"), BuiltProgram("zelvan-stamp"),
                                     BuiltProgram("standins/install_info_probe"), GetModulePath()}) {
    std::string bytes;
    ASSERT_EQ(ReadFileBounded(program, kMaxProgramFileSize, &bytes), ReadFileResult::kOk) << program;
    EXPECT_EQ(bytes.find(kStart), std::string::npos) << program;
    EXPECT_EQ(bytes.find(kEnd), std::string::npos) << program;
    EmbeddedInstallInfo info;
    EXPECT_FALSE(ReadEmbeddedInstallInfoFromFile(program, &info)) << program;
  }
  EmbeddedInstallInfo own;
  EXPECT_FALSE(ReadEmbeddedInstallInfo(&own));
}

}  // namespace
}  // namespace parlevox::testing
