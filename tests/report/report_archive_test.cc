// The report archive: its name, the files it carries, and what reading tools
// (Python's zipfile, unzip) find in it.
#include "report/report_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "base/hex.h"
#include "log/log_file.h"
#include "report/archive_name.h"
#include "report/report_logger.h"
#include "report/zip_archive.h"
#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/text_search.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// One line per entry: name, UTF-8 flag, method, date, then the bytes in hex;
// "bad" when a CRC does not match.
constexpr char kListEntries[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    if archive.testzip() is not None: print("bad")
    for info in archive.infolist():
        print("%s|%d|%d|%04d-%02d-%02d %02d:%02d:%02d|%s" % ((info.filename, info.flag_bits & 0x800,
              info.compress_type) + info.date_time + (archive.read(info).hex(),)))
)";

// Gives each test a data directory with the report log inside it, so the log that CreateArchive
// writes to is also one of the files it may pack.
class ReportArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.data_directory());
    // The logger gets the path without its extension; the file it writes is read back as
    // report.log.
    SetReportLoggerForTesting(std::make_shared<Logger>(home_.data_directory() + "report"));
  }
  // Lets go of the test's logger while the temporary home still exists, since the fixture's
  // members are destroyed only after TearDown.
  void TearDown() override { SetReportLoggerForTesting(nullptr); }

  // Joined without a separator: the data directory's path has to end in a slash.
  std::string Data(const std::string& name) const { return home_.data_directory() + name; }
  void Put(const std::string& name, const std::string& content) const { WriteFileText(Data(name), content); }
  std::string ReportLog() const { return ReadFileText(Data("report.log")); }
  // Python reads the archive, so the format is judged by an independent reader. The exit code is
  // checked with EXPECT because the fatal ASSERT macros cannot be used in a function that returns
  // a value.
  std::vector<std::string> Entries(const std::string& archive) const {
    const ProcessResult result = RunProcess({"/usr/bin/python3", "-c", kListEntries, archive});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return SplitLines(result.out);
  }

  TempHome home_;
  // Starts with an entry so that the tests can tell a list CreateArchive has cleared from one it
  // never touched.
  std::vector<std::string> packed_ = {"stale"};  // what CreateArchive names for deletion
};

TEST(ArchiveNameTest, OnlyPlainZipFileNamesAreSafe) {
  for (const char* safe : {"2021-03-04_05-06_Win_Par_0123abcd_1660_123abc.zip", "r.zip", "отчёт.zip", "a b.zip"}) {
    EXPECT_TRUE(IsSafeArchiveName(safe)) << safe;
  }
  // Refused are names without a lower-case .zip at the end, names with either kind of slash,
  // control characters, bytes that are not UTF-8, and a name with nothing but a dot before the
  // extension.
  for (const char* unsafe : {"", ".", "report", "r.ZIP", "r.zip.txt", "../../x.zip", "..zip", "a/b.zip", "/tmp/x.zip",
                             "a\\b.zip", "x\r\nX-Evil: 1.zip", "x\t.zip", "x\x7f.zip", "\xff\xfe.zip"}) {
    // Printed in escaped form, because a raw line break or broken byte would garble the failure
    // message.
    EXPECT_FALSE(IsSafeArchiveName(unsafe)) << ::testing::PrintToString(std::string(unsafe));
  }
}

TEST_F(ReportArchiveTest, NameCarriesTheTimeTheIdentityAndTheBuild) {
  // The first group captures the identity or user name, the second the six characters before the
  // extension.
  const std::regex pattern(R"(\d{4}-\d\d-\d\d_\d\d-\d\d_Win_Par_(.*)_1660_(.*)\.zip)");
  std::smatch match;
  // Without an identity file each reading is a fresh identity, braces and all.
  const std::string fresh = GenerateZipName("");
  ASSERT_TRUE(std::regex_match(fresh, match, pattern)) << fresh;
  EXPECT_TRUE(std::regex_match(match[1].str(), std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")));
  EXPECT_TRUE(std::regex_match(match[2].str(), std::regex("[0-9A-F]{6}")));
  // Position 1 skips the opening brace. The two parts come from separate readings and without a
  // file each reading is new, so they differ, apart from a chance of one in 16 million.
  EXPECT_NE(match[1].str().substr(1, 6), match[2].str());

  fs::create_directories(home_.config_home() + "/Zelvan");
  WriteFileText(home_.config_home() + "/Zelvan/ui", "{0123abcd-0000-1111-2222-3333aaaa5555}");
  const std::string stored = GenerateZipName("");
  ASSERT_TRUE(std::regex_match(stored, match, pattern)) << stored;
  // A stored identity loses its braces and hyphens. The last part is then its characters 1 to 6,
  // counted from 0: 0123abcd gives 123abc.
  EXPECT_EQ(match[1].str(), "0123abcd0000111122223333aaaa5555");
  EXPECT_EQ(match[2].str(), "123abc");
  EXPECT_TRUE(IsSafeArchiveName(stored));

  // A user name takes the identity's place, with the at sign and dots turned into hyphens, while
  // the last part still comes from the stored identity.
  EXPECT_NE(GenerateZipName("j.doe@mail.example").find("_Win_Par_j-doe-mail-example_1660_123abc.zip"),
            std::string::npos);
  // The name alone would fit: the date, fixed parts and extension add 41 characters, which makes
  // 1041.
  EXPECT_EQ(GenerateZipName(std::string(1000, 'x')), "");  // over 1023 UTF-16 units
  EXPECT_NE(ReportLog().find("GenerateZipName: userName [j.doe@mail.example].\r\n"), std::string::npos);
}

TEST_F(ReportArchiveTest, CollectsTheDiagnosticFilesOnly) {
  // Matching is case-sensitive, so y.LOG and DESC.TXT stay out. A .txt file counts only as
  // desc.txt, a file named dmp has no extension, and earlier archives are not packed again.
  for (const char* name : {"a.dmp", "b.log", "c.gz", "desc.txt", "~uid", "~state2", "x.txt", "y.LOG", "DESC.TXT",
                           "report.log", "ParlevoxInstaller.log", "old.zip", "dmp"}) {
    Put(name, "x");
  }
  fs::create_directories(Data("logs"));
  // This folder and the link below have names that match, yet neither is expected in the result.
  // Following the link would carry a file from outside the data directory into the report.
  fs::create_directories(Data("folder.log"));
  fs::create_symlink("/etc/hostname", Data("link.log"));
  std::vector<std::string> names;
  for (const CollectedFile& file : CollectReportFiles(home_.data_directory())) {
    names.push_back(file.name);
    EXPECT_EQ(file.path, Data(file.name));
    EXPECT_EQ(file.delete_after_packing, file.name != "report.log" && file.name != "ParlevoxInstaller.log");
  }
  // Sorted by byte value: capitals come before small letters, and the tilde after both.
  EXPECT_EQ(names, (std::vector<std::string>{"ParlevoxInstaller.log", "a.dmp", "b.log", "c.gz", "desc.txt",
                                             "report.log", "~state2", "~uid"}));
  EXPECT_TRUE(CollectReportFiles(home_.root() + "/missing/").empty());
}

TEST_F(ReportArchiveTest, PacksDeflatedUtf8EntriesWithTheirDatesAndNamesWhatMayGoAfterTheUpload) {
  Put("a.dmp", std::string("MDMP\0\1\2", 7));
  Put("b.log", std::string(100000, 'l'));
  Put("empty.log", "");
  Put("отчёт.log", "кириллица");
  Put("ParlevoxInstaller.log", "installer");
  Put("x.txt", "not packed");
  // Moved back 400 days so that the entry has a date well apart from the other files.
  fs::last_write_time(Data("a.dmp"), fs::last_write_time(Data("a.dmp")) - std::chrono::hours(24 * 400));
  // Makes sure that the report log exists and is not empty when the files are collected.
  LogTo(ReportLogger().get(), "before packing");
  const std::string name = "2021-03-04_05-06_Win_Par_x_1660_123abc.zip";

  const std::string path = CreateArchive(name, &packed_);
  ASSERT_EQ(path, Data(name));
  const std::vector<std::string> entries = Entries(path);
  // Six files match by name, but empty.log gets no entry; x.txt does not match at all.
  ASSERT_EQ(entries.size(), 5u) << ::testing::PrintToString(entries);
  // Name order; the report log took its first line before packing.
  const std::string report_log = ReadFileText(Data("report.log"));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ParlevoxInstaller.log", "installer"},
      {"a.dmp", std::string("MDMP\0\1\2", 7)},
      {"b.log", std::string(100000, 'l')},
      {"report.log", report_log},
      {"отчёт.log", "кириллица"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& entry = entries[i];
    // Entries sit under the archive's own name, joined with a backslash: r.zip\b.log for an
    // archive called r.zip.
    EXPECT_EQ(entry.substr(0, entry.find('|')), name + "\\" + expected[i].first);
    EXPECT_NE(entry.find("|2048|8|"), std::string::npos) << entry;  // UTF-8 name, deflated
    // The hex text contains no bar, so the last bar is where the bytes begin.
    EXPECT_EQ(entry.substr(entry.rfind('|') + 1), HexEncode(expected[i].second)) << expected[i].first;
  }
  // The file's own date, not 1980.
  const auto written = fs::file_time_type::clock::to_sys(fs::last_write_time(Data("ParlevoxInstaller.log")));
  // File times use a clock of their own; to_sys has moved this one to the system clock, and the
  // cast fits its precision to what to_time_t accepts.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(written));
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[32];
  // Local time, as is usual in ZIP files. Seconds are left out because the format stores them in
  // steps of two, so an odd second would not compare equal.
  std::strftime(date, sizeof date, "|%Y-%m-%d %H:%M:", &local);
  EXPECT_NE(entries[0].find(date), std::string::npos) << entries[0];
  EXPECT_EQ(entries[1].find("|1980-"), std::string::npos) << entries[1];

  const ProcessResult listed = RunProcess({"/usr/bin/unzip", "-l", path});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find(name + "\\a.dmp"), std::string::npos) << listed.out;

  // Nothing is deleted before the upload; then the packed files may go, and
  // the empty one, but not the two kept logs.
  EXPECT_EQ(packed_, (std::vector<std::string>{Data("a.dmp"), Data("b.log"), Data("empty.log"), Data("отчёт.log")}));
  for (const char* name : {"a.dmp", "b.log", "empty.log", "отчёт.log", "ParlevoxInstaller.log", "report.log", "x.txt"})
    EXPECT_TRUE(fs::exists(Data(name))) << name;
  // Deleting is a separate step for the caller, using the list that CreateArchive filled.
  DeleteFiles(packed_);
  for (const char* gone : {"a.dmp", "b.log", "empty.log", "отчёт.log"}) EXPECT_FALSE(fs::exists(Data(gone))) << gone;
  for (const char* kept : {"ParlevoxInstaller.log", "report.log", "x.txt"}) EXPECT_TRUE(fs::exists(Data(kept)));
}

TEST_F(ReportArchiveTest, NothingToPackGivesNoArchive) {
  // The report log elsewhere, so that the data directory holds nothing to pack.
  fs::remove(Data("report.log"));
  SetReportLoggerForTesting(std::make_shared<Logger>(home_.root() + "/report"));
  Put("x.txt", "not packed");
  EXPECT_EQ(CreateArchive("r.zip", &packed_), "");
  // The stale entry is gone: the list is cleared even when there is nothing to pack.
  EXPECT_TRUE(packed_.empty());
  EXPECT_FALSE(fs::exists(Data("r.zip")));

  // Only empty files: the archive is written without entries and not handed
  // on, and with nothing packed nothing is deleted.
  Put("b.log", "");
  EXPECT_EQ(CreateArchive("r.zip", &packed_), "");
  EXPECT_TRUE(packed_.empty());
  // Python can open the file, so what was written is a valid archive that happens to be empty.
  EXPECT_TRUE(Entries(Data("r.zip")).empty());
  EXPECT_TRUE(fs::exists(Data("b.log")));
}

TEST_F(ReportArchiveTest, AnUnsafeNameWritesNothingAnywhere) {
  Put("a.dmp", "dump");
  for (const char* name : {"../../x.zip", "../x.zip", "sub/x.zip", "x.txt", "", "x\nEvil.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CreateArchive(name, &packed_), "");
    EXPECT_TRUE(packed_.empty());
  }
  EXPECT_TRUE(fs::exists(Data("a.dmp")));  // nothing was packed, so nothing deleted
  // The whole temporary home is searched, not just the data directory, because the names with ..
  // would land above it.
  for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
    EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
  }
  EXPECT_NE(ReportLog().find("CreateArchive: archive name refused [../../x.zip].\r\n"), std::string::npos);
  // The line break appears in the log as a backslash and an n, so a refused name cannot start a
  // log line of its own.
  EXPECT_NE(ReportLog().find("CreateArchive: archive name refused [x\\nEvil.zip].\r\n"), std::string::npos);
}

TEST_F(ReportArchiveTest, AFileOverTheLimitIsLeftOutAndLogged) {
  Put("a.dmp", "dump");
  // One byte over the limit, the smallest size that must be left out.
  fs::resize_file(Data("a.dmp"), kMaxPackedFileBytes + 1);  // sparse: nothing is really written
  Put("b.log", "log");
  const std::string path = CreateArchive("r.zip", &packed_);
  ASSERT_EQ(path, Data("r.zip"));
  const std::vector<std::string> entries = Entries(path);
  // The second entry is the report log, which sorts after b.log.
  ASSERT_EQ(entries.size(), 2u);
  // What was left out is never deleted.
  EXPECT_EQ(packed_, std::vector<std::string>{Data("b.log")});
  EXPECT_EQ(entries[0].substr(0, entries[0].find('|')), "r.zip\\b.log");
  EXPECT_NE(ReportLog().find("CreateArchive: file left out, larger than [67108864] bytes [a.dmp].\r\n"),
            std::string::npos);
}

TEST_F(ReportArchiveTest, WritingFailuresAreZipArchiveExceptions) {
  // The constructor itself throws when the file cannot be created, before any entry is added.
  EXPECT_THROW(ZipArchive(home_.root() + "/missing/r.zip"), ZipArchiveException);
  fs::create_directories(Data("r.zip"));  // a folder where the archive should go
  Put("a.dmp", "dump");
  // Caught by hand because the text and the class name are checked too, not only the type.
  try {
    CreateArchive("r.zip", &packed_);
    ADD_FAILURE() << "no exception";
  } catch (const ZipArchiveException& e) {
    EXPECT_STREQ(e.what(), "zipOpen failed.");
    EXPECT_STREQ(e.ClassName(), "ZipArchiveException");
  }
  // A failed archive must cost no data: the dump is still there for another attempt.
  EXPECT_TRUE(fs::exists(Data("a.dmp")));
}

}  // namespace
}  // namespace parlevox::testing
