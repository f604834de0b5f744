/*
 * Runs zelvan-stamp to append an install info block to a program, then checks the block byte by
 * byte, through ReadEmbeddedInstallInfoFromFile, and through a stamped probe that prints what it
 * finds in itself. SetUp writes a small fake program with an unusual mode, and Stamp runs the tool
 * in the temporary home's environment. Refusals are tried over an output file that already has
 * contents, which must survive. The last test starts no process and calls CheckInstallInfoJson
 * directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "handoff/embedded_install_info.h"
#include "handoff/install_info_stamp.h"
#include "support/process_runner.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

class ZelvanStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = home_.root() + "/program";
    output_ = home_.root() + "/stamped";
    // The length 7 is given because the header holds a zero byte, at which a plain C string would
    // end. The literal is split after \x7f because E is a hex digit and would be read as part of
    // the escape.
    WriteFileText(program_, std::string("\x7f"
                                        "ELF\0\1\2",
                                        7) +
                                std::string(3000, 'p'));
    // Neither 0644 nor 0755, so an output created with a common default mode fails the comparison.
    fs::permissions(program_, static_cast<fs::perms>(0751));
  }

  ProcessResult Stamp(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {BuiltProgram("zelvan-stamp")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, home_.environment());
  }

  TempHome home_;
  std::string program_;
  std::string output_;
};

// Keeps the set-id and sticky bits as well as the permissions, which the set-id test depends on. A
// file that cannot be examined gives 0, which matches none of the expected modes.
unsigned Mode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(ZelvanStampTest, AppendsBlockAndKeepsMode) {
  const std::string json = R"({"key":"k","yuid":123,"src":"s","date":"2026-01-02"})";
  const ProcessResult run = Stamp({program_, output_, json});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string original = ReadFileText(program_);
  const std::string stamped = ReadFileText(output_);
  // A 32-byte start marker, the fixed region and a 32-byte end marker: the file grows by the same
  // amount however short the JSON is.
  ASSERT_EQ(stamped.size(), original.size() + 32 + kInstallInfoRegionSize + 32);
  EXPECT_EQ(stamped.substr(0, original.size()), original);
  const std::string block = stamped.substr(original.size());
  EXPECT_EQ(block.substr(0, 32), InstallInfoStartMarker());
  EXPECT_EQ(block.substr(32, json.size()), json);
  // Zero bytes fill the region from the end of the JSON up to the end marker.
  EXPECT_EQ(block.substr(32 + json.size(), kInstallInfoRegionSize - json.size()),
            std::string(kInstallInfoRegionSize - json.size(), '\0'));
  EXPECT_EQ(block.substr(32 + kInstallInfoRegionSize), InstallInfoEndMarker());
  EXPECT_EQ(Mode(output_), 0751u);

  EmbeddedInstallInfo info;
  ASSERT_TRUE(ReadEmbeddedInstallInfoFromFile(output_, &info));
  EXPECT_EQ(info.key, "k");
  // The JSON holds yuid as a number, but the reader hands it back as text.
  EXPECT_EQ(info.yuid, "123");
  EXPECT_EQ(info.src, "s");
  EXPECT_EQ(info.date, "2026-01-02");
}

TEST_F(ZelvanStampTest, CopyNeverKeepsSetIdBits) {
  // Set-user-id, set-group-id, both together, and sticky. Only the lower nine bits may reach the
  // copy: 06751 must become 0751.
  for (const unsigned mode : {04755u, 02755u, 06751u, 01755u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(program_.c_str(), mode), 0);
    // Each round must create the output anew, so that no mode is inherited from the round before.
    // In the first round there is nothing to remove, which is not an error.
    fs::remove(output_);
    const ProcessResult run = Stamp({program_, output_, R"({"key":"k"})"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Mode(output_), mode & 0777u);
  }
}

TEST_F(ZelvanStampTest, ReadsJsonFromFileAndAcceptsFullRegion) {
  // Exactly the region's size: no padding left, still read back.
  std::string json = R"({"src":")";
  // The opening {"src":" takes 8 bytes and the closing quote and brace take 2, so the value fills
  // the region less 10 bytes.
  json += std::string(kInstallInfoRegionSize - json.size() - 2, 'a') + "\"}";
  ASSERT_EQ(json.size(), kInstallInfoRegionSize);
  WriteFileText(home_.root() + "/info.json", json);
  const ProcessResult run = Stamp({program_, output_, "@" + home_.root() + "/info.json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EmbeddedInstallInfo info;
  ASSERT_TRUE(ReadEmbeddedInstallInfoFromFile(output_, &info));
  EXPECT_EQ(info.src, std::string(kInstallInfoRegionSize - 10, 'a'));
}

TEST_F(ZelvanStampTest, RefusesBadInputWithoutTouchingOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // "$P" program, "$O" output
  };
  // The same 10 bytes of JSON around a value as long as the region itself, so the text is 10 bytes
  // too long.
  const std::string too_long = R"({"src":")" + std::string(kInstallInfoRegionSize, 'a') + "\"}";
  WriteFileText(home_.root() + "/too_long.json", too_long);
  const Case cases[] = {
      {"too long", {"$P", "$O", too_long}},
      {"too long from file", {"$P", "$O", "@" + home_.root() + "/too_long.json"}},
      {"array", {"$P", "$O", "[1,2]"}},
      {"string", {"$P", "$O", "\"text\""}},
      {"number", {"$P", "$O", "123"}},
      {"empty", {"$P", "$O", ""}},
      {"invalid json", {"$P", "$O", R"({"key":)"}},
      {"marker inside", {"$P", "$O", R"({"key":")" + InstallInfoEndMarker() + "\"}"}},
      {"missing json file", {"$P", "$O", "@" + home_.root() + "/none.json"}},
      {"missing program", {home_.root() + "/none", "$O", "{}"}},
      {"program is a folder", {home_.root(), "$O", "{}"}},
      {"output folder missing", {"$P", home_.root() + "/no/such/out", "{}"}},
      {"too few arguments", {"$P", "$O"}},
      {"too many arguments", {"$P", "$O", "{}", "extra"}},
  };
  for (const Case& c : cases) {
    // Written again for every case, so that a case which damages the output is reported under its
    // own name and does not spoil the next.
    WriteFileText(output_, "previous");
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      // Only an argument that is exactly $P or $O is replaced; the other paths in the table are
      // already complete.
      arguments.push_back(argument == "$P" ? program_ : argument == "$O" ? output_ : argument);
    }
    const ProcessResult run = Stamp(arguments);
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_TRUE(run.err.rfind("zelvan-stamp: ", 0) == 0 || run.err.rfind("usage: ", 0) == 0) << c.name << run.err;
    // One newline exactly: a refusal is a single line, even when the bad JSON is very long.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << run.err;
    EXPECT_EQ(ReadFileText(output_), "previous") << c.name;
  }
  // The message must name the limit, so that the user learns how much fits.
  EXPECT_NE(Stamp({program_, output_, too_long}).err.find("1024"), std::string::npos);
  // No temporary file is left behind either.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.root()), fs::directory_iterator()), 6);
}

TEST_F(ZelvanStampTest, StampedProgramFindsItsOwnBlock) {
  const std::string probe = BuiltProgram("standins/install_info_probe");
  // The probe as built carries no block and exits with 3. This shows that the later success comes
  // from stamping alone.
  const ProcessResult unstamped = RunProcess({probe}, home_.environment());
  EXPECT_EQ(unstamped.exit_code, 3) << unstamped.out;

  const std::string copy = home_.root() + "/probe";
  ASSERT_EQ(Stamp({probe, copy, R"({"key":"k","yuid":123,"open_url_after_install":"https://a.example/"})"}).exit_code,
            0);
  ProcessResult run = RunProcess({copy}, home_.environment());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "key=k\nyuid=123\ndate=\nsrc=\nopen_url_after_install=https://a.example/\n");

  // Stamping a stamped program again: the newest block wins.
  const std::string again = home_.root() + "/probe2";
  ASSERT_EQ(Stamp({copy, again, R"({"src":"second"})"}).exit_code, 0);
  run = RunProcess({again}, home_.environment());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Blocks are not merged: the key and yuid of the first stamp do not show through where the
  // second leaves them out.
  EXPECT_EQ(run.out, "key=\nyuid=\ndate=\nsrc=second\nopen_url_after_install=\n");
}

TEST(InstallInfoBlock, CheckTable) {
  // A std::string with an explicit length lets one case end in a zero byte after complete JSON,
  // which must be refused. White space around the object is allowed, and the two nested cases
  // differ by a single array level, which marks the deepest nesting accepted.
  struct Case {
    std::string json;
    bool accepted;
  };
  const Case cases[] = {
      {"{}", true},
      {" \n{\"a\":1}\n", true},
      {std::string("{\"a\":\"b\"}\0", 10), false},
      {"{\"a\":1} trailing", false},
      {"[]", false},
      {"null", false},
      {"", false},
      {R"({"a":[[[[[[[1]]]]]]]})", true},
      {R"({"a":[[[[[[[[1]]]]]]]]})", false},  // the reader would refuse it
  };
  // CheckInstallInfoJson returns an error text, so an empty result means accepted.
  for (const Case& c : cases) EXPECT_EQ(CheckInstallInfoJson(c.json).empty(), c.accepted) << c.json;
}

}  // namespace
}  // namespace parlevox::testing
