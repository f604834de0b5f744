/*
 * Tests the identifiers kept in two files of the Zelvan configuration folder: ui, which is only
 * read, and ui_zh2, which is made on first use. Both hold a GUID as 38 characters with braces and
 * hyphens, and a stored one is handed out as the bare 32. What comes back without a usable file
 * differs: GetInstallationId gives 32 times F, GetHarborInstallationId makes and stores a new id
 * or gives 32 times E when it cannot, and GetReportInstallationId gives a fresh GUID that is not
 * stored.
 */
#include "telemetry/installation_id.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>

#include "support/process_runner.h"
#include "support/temp_home.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Used with regex_match, which must match the whole text, so lower-case digits or a trailing line
// feed fail.
const std::regex kGuidPattern("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");

class InstallationIdTest : public ::testing::Test {
 protected:
  std::string Folder() const { return home_.config_home() + "/Zelvan"; }
  std::string UiPath() const { return Folder() + "/ui"; }
  std::string Zh2Path() const { return Folder() + "/ui_zh2"; }
  // Not part of the fixture's setup, because a missing folder is a case of its own: the Harbor id
  // is then not stored.
  void MakeFolder() const { fs::create_directories(Folder()); }

  TempHome home_;
};

TEST(NormalizeGuid, Table) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Braces and hyphens are dropped wherever they stand, and the rest must be exactly 32
  // characters, its case unchanged. A last group one digit short leaves 31 and gives "", and
  // blanks in place of the hyphens stay in and make 36.
  const Case cases[] = {
      {"{0123abcd-0000-1111-2222-3333aaaa5555}", "0123abcd0000111122223333aaaa5555"},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", std::string(32, 'F')},
      {"0123ABCD0000111122223333AAAA5555", "0123ABCD0000111122223333AAAA5555"},
      {"--{{0123ABCD0000111122223333AAAA5555}}--", "0123ABCD0000111122223333AAAA5555"},
      // Other characters are kept, not checked.
      {"{zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz}", std::string(32, 'z')},
      {"{0123abcd-0000-1111-2222-3333aaaa555}", ""},
      {"{0123abcd-0000-1111-2222-3333aaaa55555}", ""},
      {"{0123abcd 0000 1111 2222 3333aaaa5555}", ""},
      {"", ""},
      {"{}-", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeGuid(c.text), c.expected) << c.text;
}

TEST(NewGuidText, RegistryFormatUpperCaseAndRandom) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string guid = NewGuidText();
    ASSERT_EQ(guid.size(), kIdentityFileSize);
    EXPECT_TRUE(std::regex_match(guid, kGuidPattern)) << guid;
    // Index 15 is the first digit of the third group: a brace, 8 digits, a hyphen, 4 digits and a
    // hyphen come before it.
    EXPECT_EQ(guid[15], '4') << guid;  // a random (version 4) UUID
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST_F(InstallationIdTest, InstallationIdFromFileAndFallbacks) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file
    std::string expected;
  };
  // Two checks in a row with different results. A size other than 38 bytes, even by one line feed,
  // counts as no file and gives the F fallback; 38 bytes that do not reduce to 32 characters give
  // the empty string.
  const Case cases[] = {
      {"missing", "", std::string(32, 'F')},
      {"lower case kept", "{0123abcd-0000-1111-2222-3333aaaa5555}", "0123abcd0000111122223333aaaa5555"},
      {"37 bytes", "{0123abcd-0000-1111-2222-3333aaaa555}", std::string(32, 'F')},
      {"39 bytes", "{0123abcd-0000-1111-2222-3333aaaa5555}\n", std::string(32, 'F')},
      {"38 bytes, not a GUID", "0123abcd0000111122223333aaaa5555abcdef", ""},
  };
  MakeFolder();
  for (const Case& c : cases) {
    fs::remove(UiPath());
    if (!c.content.empty()) WriteFileText(UiPath(), c.content);
    EXPECT_EQ(GetInstallationId(), c.expected) << c.name;
    // Never created or changed by the reader.
    EXPECT_EQ(fs::exists(UiPath()), !c.content.empty()) << c.name;
    if (!c.content.empty()) {
      EXPECT_EQ(ReadFileText(UiPath()), c.content) << c.name;
    }
  }
}

TEST_F(InstallationIdTest, DirectoriesAtTheFileNamesCountAsMissing) {
  fs::create_directories(UiPath());
  fs::create_directories(Zh2Path());
  EXPECT_EQ(GetInstallationId(), std::string(32, 'F'));
  // The full 38 characters show a fresh GUID with its braces, not a stored id, which would have
  // 32.
  EXPECT_EQ(GetReportInstallationId().size(), kIdentityFileSize);
  // A directory cannot be replaced by the identity file.
  EXPECT_EQ(GetHarborInstallationId(), std::string(32, 'E'));
  EXPECT_TRUE(fs::is_directory(Zh2Path()));
}

// The folder is not made on demand: without it there is nowhere to keep an id, so the fixed
// fallback is returned instead of a new id that would change with each call.
TEST_F(InstallationIdTest, HarborIdWithoutFolderFallsBackAndCreatesNothing) {
  EXPECT_EQ(GetHarborInstallationId(), std::string(32, 'E'));
  EXPECT_FALSE(fs::exists(Folder()));
}

TEST_F(InstallationIdTest, HarborIdIsCreatedOnceWithOwnerOnlyMode) {
  MakeFolder();
  const std::string first = GetHarborInstallationId();
  ASSERT_EQ(first.size(), 32u);
  const std::string stored = ReadFileText(Zh2Path());
  EXPECT_TRUE(std::regex_match(stored, kGuidPattern)) << stored;
  // The file keeps the 38-character form while the caller gets the 32-character one, so the two
  // agree only after normalizing.
  EXPECT_EQ(NormalizeGuid(stored), first);
  struct stat info {};
  ASSERT_EQ(::stat(Zh2Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The second call must read the stored id back and leave the file as it is; a new id here would
  // mean the installation changes identity between calls.
  EXPECT_EQ(GetHarborInstallationId(), first);
  EXPECT_EQ(ReadFileText(Zh2Path()), stored);
  // Nothing but the identity file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}

TEST_F(InstallationIdTest, HarborIdReplacesFileOfWrongSize) {
  MakeFolder();
  // One byte short, one byte long, and an empty file. Each round writes its bad text over the good
  // id that the round before left.
  for (const std::string& bad : {std::string("{0123abcd-0000-1111-2222-3333aaaa555}"),
                                 std::string("{0123abcd-0000-1111-2222-3333aaaa5555}\n"), std::string()}) {
    WriteFileText(Zh2Path(), bad);
    const std::string id = GetHarborInstallationId();
    ASSERT_EQ(id.size(), 32u) << bad;
    EXPECT_NE(ReadFileText(Zh2Path()), bad);
    EXPECT_EQ(NormalizeGuid(ReadFileText(Zh2Path())), id);
  }
}

TEST_F(InstallationIdTest, HarborIdKeepsExistingValueAndMalformedFile) {
  MakeFolder();
  WriteFileText(Zh2Path(), "{0123abcd-0000-1111-2222-3333aaaa5555}");
  EXPECT_EQ(GetHarborInstallationId(), "0123abcd0000111122223333aaaa5555");
  // Exactly 38 bytes, so the size check passes and the file is kept although its text is no GUID.
  // The result is then empty, neither a new id nor the E fallback.
  const std::string malformed = "0123abcd0000111122223333aaaa5555abcdef";
  WriteFileText(Zh2Path(), malformed);
  EXPECT_EQ(GetHarborInstallationId(), "");
  EXPECT_EQ(ReadFileText(Zh2Path()), malformed);
}

TEST_F(InstallationIdTest, HarborIdReplacesLinkInsteadOfWritingThroughIt) {
  MakeFolder();
  const std::string elsewhere = home_.root() + "/elsewhere";
  // These 7 bytes are not an id, so a new one has to be written. It must take the place of the
  // link itself; writing through the link would destroy this text.
  WriteFileText(elsewhere, "keep me");
  fs::create_symlink(elsewhere, Zh2Path());
  const std::string id = GetHarborInstallationId();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(ReadFileText(elsewhere), "keep me");
  EXPECT_FALSE(fs::is_symlink(Zh2Path()));
  EXPECT_EQ(NormalizeGuid(ReadFileText(Zh2Path())), id);
}

// Callers get two formats: a stored id comes as 32 bare characters, a fresh one as 38 with braces.
// A fresh id is not saved, so two calls without a file differ.
TEST_F(InstallationIdTest, ReportIdFromFileOrFresh) {
  MakeFolder();
  const std::string first = GetReportInstallationId();
  const std::string second = GetReportInstallationId();
  EXPECT_TRUE(std::regex_match(first, kGuidPattern)) << first;
  EXPECT_TRUE(std::regex_match(second, kGuidPattern)) << second;
  EXPECT_NE(first, second);
  EXPECT_FALSE(fs::exists(UiPath()));

  WriteFileText(UiPath(), "{0123abcd-0000-1111-2222-3333aaaa5555}");
  EXPECT_EQ(GetReportInstallationId(), "0123abcd0000111122223333aaaa5555");
  // The same 38 malformed bytes for which GetInstallationId returns an empty string lead to a
  // fresh GUID here.
  WriteFileText(UiPath(), "0123abcd0000111122223333aaaa5555abcdef");
  EXPECT_TRUE(std::regex_match(GetReportInstallationId(), kGuidPattern));
  WriteFileText(UiPath(), "{0123abcd-0000-1111-2222-3333aaaa555}");
  EXPECT_TRUE(std::regex_match(GetReportInstallationId(), kGuidPattern));
}

}  // namespace
}  // namespace parlevox::testing
