/*
 * Checks the file-backed registry store against real folders and files in a temporary home.
 * Changes go in through RegistryStore methods or through the free functions and product helpers,
 * which reach the same keys, so a test can write by one route and check by another. Results are
 * then read back through the API, by parsing the values file, or by looking at the folder tree and
 * its modes. The concurrency tests also start a separate writer program with the temporary home's
 * environment, so that its locks and writes meet those of other processes. Parts that need the
 * machine-wide store skip themselves unless they run as root.
 */
#include "system/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include "base/logging.h"
#include "log/log_file.h"
#include "platform/file_lock.h"
#include "support/process_runner.h"
#include "support/scoped_main_logger.h"
#include "support/temp_home.h"
#include "system/registry.h"
#include "system/registry_key_folder.h"
#include "system/registry_key_path.h"
#include "system/registry_key_values.h"
#include "system/registry_value_file.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// The product helpers such as WriteProductString work on this same key, which is why the tests mix
// them freely with calls that name kKey. On disk it becomes the nested folders
// Software/Zelvan/Parlevox.
constexpr char kKey[] = "Software\\Zelvan\\Parlevox";

// The store makes this folder on the first real change, not on a read, so several tests take its
// absence as proof that nothing touched the disk.
std::string UserStoreFolder(const TempHome& home) { return home.config_home() + "/zelvan-registry"; }

// The relative folder is a disk path: forward slashes, and the spelling under which the key was
// first created. A registry path with backslashes would not find the file.
std::string ValuesFile(const TempHome& home, const std::string& relative_key_folder) {
  return KeyValuesPath(UserStoreFolder(home) + "/" + relative_key_folder);
}

// Every entry below the folder, as paths relative to it.
std::set<std::string> TreeOf(const std::string& folder) {
  std::set<std::string> entries;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing. If the folder
  // cannot be opened the loop never runs and the set is empty; an error during the walk ends it
  // with the entries found so far.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.insert(fs::relative(it->path(), folder).string());
  }
  return entries;
}

// Base for the tests that need a store. The test framework builds a new fixture for each test, so
// none sees keys left by another. home_ is declared before user_ and is therefore built first and
// destroyed last, which keeps the temporary folders in place for as long as the store object
// exists.
class RegistryStoreTest : public ::testing::Test {
 protected:
  TempHome home_;
  RegistryStore user_ = RegistryStore::ForRoot(RegistryRoot::kCurrentUser);
};

// One stored value and what both kinds of read must make of it. The expected text or number counts
// only if the matching flag is true; otherwise the test expects the caller's variable to be
// unchanged.
struct ReadCase {
  const char* label;
  bool stored;  // false: nothing is written under the name
  RegistryValueType type;
  std::string data;
  bool string_read_ok;
  std::string expected_text;
  bool dword_read_ok;
  std::uint32_t expected_dword;
};

// Reads each value both as a string and as a DWORD. A string read needs one of the string types
// and a zero byte in the data, and the text ends at the first zero: the bytes of "ab\0cd\0" give
// "ab", while "abc" without a zero fails. The s suffix on the literals matters, because a plain
// literal converted to std::string would lose everything from its first zero on.
TEST_F(RegistryStoreTest, ReadRulesForStringsAndDwords) {
  using namespace std::string_literals;
  const ReadCase cases[] = {
      {"plain string", true, RegistryValueType::kString, "Zelvan.Browser\0"s, true, "Zelvan.Browser", false, 0},
      {"dword read as string", true, RegistryValueType::kDword, EncodeDword(7), false, "", true, 7},
      {"zero-length string", true, RegistryValueType::kString, ""s, false, "", false, 0},
      {"string without terminator", true, RegistryValueType::kString, "abc"s, false, "", false, 0},
      {"only the terminator", true, RegistryValueType::kString, "\0"s, true, "", false, 0},
      {"expand string unexpanded", true, RegistryValueType::kExpandString, "%HOME%\\bin\0"s, true, "%HOME%\\bin", false,
       0},
      {"expand string without terminator", true, RegistryValueType::kExpandString, "%HOME%"s, false, "", false, 0},
      {"text cut at first zero", true, RegistryValueType::kString, "ab\0cd\0"s, true, "ab", false, 0},
      {"number text is no dword", true, RegistryValueType::kString, "5\0"s, true, "5", false, 0},
      {"largest dword", true, RegistryValueType::kDword, EncodeDword(0xFFFFFFFFu), false, "", true, 0xFFFFFFFFu},
      {"missing value", false, RegistryValueType::kString, "", false, "", false, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A separate name for each case lets them all share one key without overwriting each other,
    // and leaves the name of the missing case unwritten.
    const std::string name = std::string("Value ") + c.label;
    if (c.stored) {
      ASSERT_EQ(user_.WriteValue(kKey, name, c.type, c.data), RegistryStatus::kOk);
    }
    std::string text = "unchanged";
    EXPECT_EQ(RegistryReadString(RegistryRoot::kCurrentUser, kKey, name, &text), c.string_read_ok);
    // A failed read must not modify the output. The starting text and the number 12345 below
    // appear nowhere in the table as expected results, so an unwanted write would show.
    EXPECT_EQ(text, c.string_read_ok ? c.expected_text : "unchanged");
    std::uint32_t number = 12345;
    EXPECT_EQ(RegistryReadDword(RegistryRoot::kCurrentUser, kKey, name, &number), c.dword_read_ok);
    EXPECT_EQ(number, c.dword_read_ok ? c.expected_dword : 12345u);
  }
}

// A read must not create the key as a side effect. Besides the untouched outputs, the test checks
// that even the top folder of the store is still absent.
TEST_F(RegistryStoreTest, ReadOfMissingKeyFailsAndCreatesNothing) {
  std::string text = "unchanged";
  std::uint32_t number = 9;
  EXPECT_FALSE(RegistryReadString(RegistryRoot::kCurrentUser, kKey, "TargetPath", &text));
  EXPECT_FALSE(RegistryReadDword(RegistryRoot::kCurrentUser, kKey, "UpdateType", &number));
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(number, 9u);
  EXPECT_EQ(ReadTargetPath(), "");
  EXPECT_FALSE(fs::exists(UserStoreFolder(home_)));
}

TEST_F(RegistryStoreTest, WritesStoreStringsWithTerminatorAndDwordsAsFourBytes) {
  WriteProductString("SetupSrc", "Zelvan.Browser");
  WriteProductDword("InstallerOldLogsRemovedV2", 1);
  RegistryValue value;
  ASSERT_EQ(user_.ReadValue(kKey, "SetupSrc", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.type, RegistryValueType::kString);
  // The length is given because the literal holds a zero byte: 14 characters plus the terminator
  // make 15 bytes.
  EXPECT_EQ(value.data, std::string("Zelvan.Browser\0", 15));
  ASSERT_EQ(user_.ReadValue(kKey, "InstallerOldLogsRemovedV2", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.type, RegistryValueType::kDword);
  // The number is stored with its lowest byte first, so 1 becomes 01 00 00 00. The explicit length
  // keeps the three zero bytes.
  EXPECT_EQ(value.data, std::string("\x01\0\0\0", 4));

  std::string text;
  std::uint32_t number = 0;
  EXPECT_TRUE(ReadProductString("SetupSrc", &text));
  EXPECT_EQ(text, "Zelvan.Browser");
  EXPECT_TRUE(ReadProductDword("InstallerOldLogsRemovedV2", &number));
  EXPECT_EQ(number, 1u);
  // A DWORD written over a string of the same name replaces it.
  WriteProductDword("SetupSrc", 3);
  EXPECT_FALSE(ReadProductString("SetupSrc", &text));
  EXPECT_TRUE(ReadProductDword("SetupSrc", &number));
  EXPECT_EQ(number, 3u);
}

// Deleting through DeleteProductValue makes the key if it is missing, so a delete that finds
// nothing to remove still changes the disk. The second half shows that the name to delete is
// matched without regard to case.
TEST_F(RegistryStoreTest, DeleteOfValueUnderMissingKeyCreatesTheEmptyKey) {
  ASSERT_FALSE(user_.KeyExists(kKey));
  DeleteProductValue("SetupID");
  EXPECT_TRUE(user_.KeyExists(kKey));
  EXPECT_TRUE(fs::is_directory(UserStoreFolder(home_) + "/Software/Zelvan/Parlevox"));
  // The list starts with one element so that the emptiness check proves ListValues clears what the
  // caller passed in.
  std::vector<RegistryValue> values{RegistryValue{}};
  EXPECT_EQ(user_.ListValues(kKey, &values), RegistryStatus::kOk);
  EXPECT_TRUE(values.empty());

  WriteProductString("SetupID", "abc");
  DeleteProductValue("SETUPID");
  std::string text;
  EXPECT_FALSE(ReadProductString("SetupID", &text));
}

// Unlike DeleteProductValue, this delete must leave a missing key missing, down to the parent
// folder Software. When the key exists, only the named value goes and its neighbour stays.
TEST_F(RegistryStoreTest, ParentBrowserPathIsDeletedOnlyWhenTheProductKeyExists) {
  DeleteParentBrowserPath();
  EXPECT_FALSE(user_.KeyExists(kKey));
  EXPECT_FALSE(fs::exists(UserStoreFolder(home_) + "/Software"));

  WriteProductString("ParentBrowserPath", "/usr/bin/firefox");
  WriteProductString("SetupSrc", "x");
  DeleteParentBrowserPath();
  std::string text;
  EXPECT_FALSE(ReadProductString("ParentBrowserPath", &text));
  EXPECT_TRUE(ReadProductString("SetupSrc", &text));
}

TEST_F(RegistryStoreTest, KeysAndNamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
  RegistryWriteString(RegistryRoot::kCurrentUser, "Software\\Zelvan\\Parlevox", "SetupSrc", "one");
  // Same key and same name in other letters: this must replace the data "one" with "two" while the
  // stored name and the folder names keep the spelling of the first write.
  RegistryWriteString(RegistryRoot::kCurrentUser, "SOFTWARE\\zelvan\\PARLEVOX", "SETUPSRC", "two");
  std::string text;
  EXPECT_TRUE(RegistryReadString(RegistryRoot::kCurrentUser, "software\\ZELVAN\\parlevox", "setupsrc", &text));
  EXPECT_EQ(text, "two");

  std::vector<RegistryValue> values;
  ASSERT_EQ(user_.ListValues("sOfTwArE\\Zelvan\\parlevox", &values), RegistryStatus::kOk);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "SetupSrc");
  const std::set<std::string> folders = {"Software", "Software/Zelvan", "Software/Zelvan/Parlevox"};
  std::set<std::string> found;
  // The tree also contains the lock and values files, so only directories are collected. A lookup
  // that respected case would have left a second branch such as SOFTWARE/zelvan here.
  for (const std::string& entry : TreeOf(UserStoreFolder(home_))) {
    if (fs::is_directory(UserStoreFolder(home_) + "/" + entry)) found.insert(entry);
  }
  EXPECT_EQ(found, folders);
  // Different keys stay apart.
  RegistryWriteString(RegistryRoot::kCurrentUser, PermanentKeyPath(), "SetupSrc", "other");
  EXPECT_TRUE(ReadProductString("SetupSrc", &text));
  EXPECT_EQ(text, "two");
}

TEST_F(RegistryStoreTest, BadKeyPathsAndNamesAreRefusedWithoutTouchingTheDisk) {
  using namespace std::string_literals;
  // The list covers empty paths and components, dot components, forward slashes, a leading or
  // trailing backslash, an embedded zero, names the store keeps for its own files in either case,
  // and lengths one above each limit.
  const std::string bad_keys[] = {
      "",
      "..",
      ".",
      "Software\\..\\..\\..\\escape",
      "..\\escape",
      "Software\\.\\x",
      "Software/../escape",
      "Software\\\\x",
      "\\Software",
      "Software\\",
      "Software\0x"s,
      "Software\\" + std::string(kMaxKeyComponentLength + 1, 'k'),
      "Software\\.zelvan-values",
      "Software\\.ZELVAN-lock",
      std::string(kMaxKeyPathLength + 1, 'k'),
  };
  for (const std::string& key : bad_keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(user_.WriteValue(key, "v", RegistryValueType::kString, "x\0"s), RegistryStatus::kInvalidArgument);
    EXPECT_EQ(user_.DeleteValue(key, "v", true), RegistryStatus::kInvalidArgument);
    EXPECT_EQ(user_.CreateKey(key), RegistryStatus::kInvalidArgument);
    EXPECT_EQ(user_.DeleteKey(key), RegistryStatus::kInvalidArgument);
    // The outcome of these two calls is not checked here; if either one wrote something, the check
    // further down that the store folder does not exist would catch it.
    RegistryWriteString(RegistryRoot::kCurrentUser, key, "v", "x");
    RegistryDeleteValue(RegistryRoot::kCurrentUser, key, "v");
    std::string text = "unchanged";
    EXPECT_FALSE(RegistryReadString(RegistryRoot::kCurrentUser, key, "v", &text));
    EXPECT_EQ(text, "unchanged");
  }
  EXPECT_EQ(user_.WriteValue(kKey, "bad\0name"s, RegistryValueType::kString, "x\0"s), RegistryStatus::kInvalidArgument);
  EXPECT_EQ(user_.WriteValue(kKey, std::string(kMaxValueNameLength + 1, 'n'), RegistryValueType::kString, "\0"s),
            RegistryStatus::kInvalidArgument);
  // Three bytes of data: a DWORD must have exactly four, and the store checks this when writing,
  // not just when reading.
  EXPECT_EQ(user_.WriteValue(kKey, "short dword", RegistryValueType::kDword, "\1\0\0"s),
            RegistryStatus::kInvalidArgument);
  // No valid write has happened yet, so the whole store folder must be absent. The two paths after
  // it are where the climbing keys would land: "..\escape" would leave the store folder for
  // config_home, and the longer one, three steps up from Software, would end in the folder above
  // that.
  EXPECT_FALSE(fs::exists(UserStoreFolder(home_)));
  EXPECT_FALSE(fs::exists(home_.config_home() + "/escape"));
  EXPECT_FALSE(fs::exists(home_.home() + "/escape"));
  // Longest allowed component still works.
  const std::string longest = "Software\\" + std::string(kMaxKeyComponentLength, 'k');
  // The limit is inclusive: exactly kMaxKeyComponentLength characters pass, while one more was
  // refused above.
  EXPECT_EQ(user_.WriteValue(longest, "v", RegistryValueType::kString, "x\0"s), RegistryStatus::kOk);
}

// Puts a link where the second component of the key would be, pointing to a real folder outside
// the store. If the store walked through it, key folders, locks and values would appear outside.
TEST_F(RegistryStoreTest, SymbolicLinkInsideTheStoreIsNotFollowed) {
  using namespace std::string_literals;
  const std::string outside = home_.root() + "/outside";
  fs::create_directories(outside);
  fs::create_directories(UserStoreFolder(home_) + "/Software");
  fs::create_directory_symlink(outside, UserStoreFolder(home_) + "/Software/Zelvan");
  EXPECT_FALSE(user_.KeyExists("Software\\Zelvan"));
  // Only success is ruled out; the test leaves open which error status the store returns.
  EXPECT_NE(user_.WriteValue(kKey, "v", RegistryValueType::kString, "x\0"s), RegistryStatus::kOk);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(RegistryStoreTest, AnyNameAndAnyBytesSurviveTheFile) {
  std::string all_bytes;
  // The counter is an int because an 8-bit one would wrap at 255 and the loop would never end.
  for (int byte = 0; byte < 256; ++byte) all_bytes.push_back(static_cast<char>(byte));
  // The name is chosen to clash with the file format: tab separates fields, newline ends an entry,
  // and "%41" would come back as "A" if the percent sign were not itself escaped. The bytes from
  // 0x7F up test that non-ASCII data is escaped as well.
  const std::string odd_name = "tab\there\nnew line %41 \xD0\x9F\xD1\x80\xD0\xB8 \x7F\xFF";
  ASSERT_EQ(user_.WriteValue(kKey, odd_name, RegistryValueType::kExpandString, all_bytes), RegistryStatus::kOk);
  // The empty name is valid and stands for a value of its own. The checks by index below also rely
  // on values being listed in the order they were written.
  ASSERT_EQ(user_.WriteValue(kKey, "", RegistryValueType::kString, std::string(1, '\0')), RegistryStatus::kOk);
  std::vector<RegistryValue> values;
  ASSERT_EQ(user_.ListValues(kKey, &values), RegistryStatus::kOk);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, odd_name);
  EXPECT_EQ(values[0].type, RegistryValueType::kExpandString);
  EXPECT_EQ(values[0].data, all_bytes);
  EXPECT_EQ(values[1].name, "");
  // The file stays ASCII text with one line per value.
  const std::string text = ReadFileText(ValuesFile(home_, "Software/Zelvan/Parlevox"));
  for (const char c : text) EXPECT_TRUE(c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) << int(c);
  // One newline for the header and one for each of the two values. The newline inside the odd name
  // would raise the count if it were written raw.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

// Pins the text format without a store: a header line, then for each value its type, name and data
// separated by tabs, with special bytes as a percent sign and two hex digits. For example,
// %1F%00%00%00 is a DWORD with lowest byte 0x1F, which is 31.
TEST(RegistryValueFileTest, ReadsTheDocumentedLayout) {
  const std::string text =
      "zelvan-registry 1\n"
      "REG_SZ\tSetupSrc\tZelvan.Browser%00\n"
      "REG_DWORD\tALState\t%1F%00%00%00\n"
      "REG_EXPAND_SZ\t\t%25HOME%25%0A%00\n";
  const std::optional<std::vector<RegistryValue>> values = ParseRegistryValues(text);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 3u);
  EXPECT_EQ((*values)[0].data, std::string("Zelvan.Browser\0", 15));
  EXPECT_EQ(DecodeDword((*values)[1].data), 31u);
  EXPECT_EQ((*values)[2].name, "");
  EXPECT_EQ((*values)[2].data, std::string("%HOME%\n\0", 8));
  // Serializing must give back the very same text, so the order of values, the upper-case hex
  // digits and the choice of which bytes to escape are all part of the format.
  EXPECT_EQ(SerializeRegistryValues(*values), text);
}

// Adds a main logger that writes into the temporary home, so tests can check what the store
// reports. The members depend on their order: the base class supplies home_ for the log path, and
// logger_ must exist before main_logger_ takes it. Destruction runs the other way round.
class CorruptStoreTest : public RegistryStoreTest {
 protected:
  std::string LogText() {
    // Without the flush, lines just logged might not have reached the file that is read next.
    logger_->Flush();
    return ReadFileText(home_.root() + "/test-log.log");
  }

  std::shared_ptr<Logger> logger_ = std::make_shared<Logger>(home_.root() + "/test-log");
  ScopedMainLogger main_logger_{logger_};
};

// A corrupt file is reported, never silently read as empty, and the next
// change keeps it beside the key before it writes a fresh one.
TEST_F(CorruptStoreTest, CorruptFileIsReportedAndKeptAsideByTheNextWrite) {
  using namespace std::string_literals;
  struct Corruption {
    const char* label;
    std::string content;
  };
  // Each content breaks one rule of the format. In "truncated by one byte" both entries look
  // complete and just the final newline is missing, which is enough to reject the file. "name
  // twice" differs only in case, so the two names count as the same. The last case is well formed
  // but exceeds the size limit through its header and fields on top of kMaxRegistryFileSize data
  // characters.
  const Corruption corruptions[] = {
      {"garbage", "\x01\x02 not a store file at all"s},
      {"newer version", "zelvan-registry 2\nREG_SZ\ta\tb%00\n"},
      {"torn last line", "zelvan-registry 1\nREG_SZ\ta\tb%00\nREG_SZ\tc\td"},
      {"truncated by one byte", "zelvan-registry 1\nREG_SZ\told\tx%00\nREG_SZ\tother\ty%00"},
      {"bad escape", "zelvan-registry 1\nREG_SZ\ta\tb%G0\n"},
      {"escape cut short", "zelvan-registry 1\nREG_SZ\ta\tb%0\n"},
      {"unknown type", "zelvan-registry 1\nREG_BINARY\ta\t%00\n"},
      {"lower-case type", "zelvan-registry 1\nreg_sz\ta\t%00\n"},
      {"three-byte dword", "zelvan-registry 1\nREG_DWORD\ta\t%01%00%00\n"},
      {"name twice", "zelvan-registry 1\nREG_SZ\tName\t%00\nREG_SZ\tNAME\t%00\n"},
      {"missing field", "zelvan-registry 1\nREG_SZ\tname\n"},
      {"extra field", "zelvan-registry 1\nREG_SZ\tname\tdata\textra\n"},
      {"raw control byte", "zelvan-registry 1\nREG_SZ\tna\rme\t%00\n"},
      {"over the size limit", "zelvan-registry 1\nREG_SZ\tbig\t" + std::string(kMaxRegistryFileSize, 'x') + "%00\n"},
  };
  int index = 0;
  for (const Corruption& corruption : corruptions) {
    SCOPED_TRACE(corruption.label);
    const std::string key = "Software\\Corrupt" + std::to_string(index);
    // The index is raised only here, after the key name has used it, so key and path name the same
    // folder. A fresh key for each case also means the kept copy gets the first free name, without
    // a number.
    const std::string path = ValuesFile(home_, "Software/Corrupt" + std::to_string(index++));
    // A valid write comes first so that the key's folder exists before its file is overwritten
    // with the bad content.
    ASSERT_EQ(user_.WriteValue(key, "old", RegistryValueType::kString, "x\0"s), RegistryStatus::kOk);
    WriteFileText(path, corruption.content);

    std::string text = "unchanged";
    EXPECT_FALSE(RegistryReadString(RegistryRoot::kCurrentUser, key, "a", &text));
    // In the truncated case the file still has a readable line for "old". It must not be returned:
    // one bad spot makes the whole file unreadable.
    EXPECT_FALSE(RegistryReadString(RegistryRoot::kCurrentUser, key, "old", &text));
    EXPECT_EQ(text, "unchanged");
    std::vector<RegistryValue> values;
    EXPECT_EQ(user_.ListValues(key, &values), RegistryStatus::kCorrupt);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(user_.ValuesFilePath(key), path);

    // By now the same bad file has been read several times, yet it may be reported once only. The
    // path in the searched line keeps reports from earlier cases from matching.
    const std::string log = LogText();
    const std::string line = "RegistryStore::LoadKeyValues: corrupt store file not read [" + path + "]";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged more than once";

    RegistryWriteString(RegistryRoot::kCurrentUser, key, "new", "fresh");
    EXPECT_TRUE(RegistryReadString(RegistryRoot::kCurrentUser, key, "new", &text));
    EXPECT_EQ(text, "fresh");
    ASSERT_EQ(user_.ListValues(key, &values), RegistryStatus::kOk);
    // The fresh file holds just the new value; nothing is salvaged from the corrupt one, which
    // survives only as the kept copy.
    EXPECT_EQ(values.size(), 1u);
    const std::string kept = fs::path(path).parent_path().string() + "/.zelvan-values.corrupt";
    EXPECT_EQ(ReadFileText(kept), corruption.content) << "the corrupt file must survive the write";
    EXPECT_NE(LogText().find("corrupt store file kept before it is replaced [" + path + "] [" + kept + "]"),
              std::string::npos);
  }
}

TEST_F(CorruptStoreTest, EveryCorruptCopyIsKeptAndADirectoryIsMovedAsideToo) {
  using namespace std::string_literals;
  // CreateKey makes the key's folder but leaves the path of the values file free, so a directory
  // can be put there to act as the corrupt file.
  ASSERT_EQ(user_.CreateKey(kKey), RegistryStatus::kOk);
  const std::string path = ValuesFile(home_, "Software/Zelvan/Parlevox");
  const std::string folder = fs::path(path).parent_path().string();
  fs::create_directory(path);
  std::vector<RegistryValue> values;
  EXPECT_EQ(user_.ListValues(kKey, &values), RegistryStatus::kCorrupt);
  EXPECT_NE(LogText().find("corrupt store file"), std::string::npos);
  ASSERT_EQ(user_.WriteValue(kKey, "a", RegistryValueType::kString, "1\0"s), RegistryStatus::kOk);
  EXPECT_TRUE(fs::is_directory(folder + "/.zelvan-values.corrupt"));

  WriteFileText(path, "second corruption");
  ASSERT_EQ(user_.WriteValue(kKey, "b", RegistryValueType::kString, "2\0"s), RegistryStatus::kOk);
  // The first kept name is already taken by the directory, so the second copy gets the suffix -2
  // and does not replace it.
  EXPECT_EQ(ReadFileText(folder + "/.zelvan-values.corrupt-2"), "second corruption");
  ASSERT_EQ(user_.ListValues(kKey, &values), RegistryStatus::kOk);
  // Value "a" was in the file that the test overwrote, so only "b" remains.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "b");
}

// The limit applies to the size of the file after escaping, not to the length of the data. Half
// the limit in control bytes grows to one and a half times the limit and is refused, while the
// same number of plain letters, one character each, fits further down.
TEST_F(RegistryStoreTest, WriteThatWouldOverflowTheFileIsRefusedAndKeepsTheValues) {
  using namespace std::string_literals;
  ASSERT_EQ(user_.WriteValue(kKey, "keep", RegistryValueType::kString, "kept\0"s), RegistryStatus::kOk);
  // Control bytes take three characters each in the file.
  EXPECT_EQ(user_.WriteValue(kKey, "huge", RegistryValueType::kString, std::string(kMaxRegistryFileSize / 2, '\1')),
            RegistryStatus::kTooLarge);
  EXPECT_EQ(user_.WriteValue(kKey, "huger", RegistryValueType::kString, std::string(kMaxRegistryFileSize + 1, 'x')),
            RegistryStatus::kTooLarge);
  std::vector<RegistryValue> values;
  ASSERT_EQ(user_.ListValues(kKey, &values), RegistryStatus::kOk);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "keep");
  // A large value that fits is kept whole.
  const std::string large(kMaxRegistryFileSize / 2, 'y');
  // The data has no terminator. WriteValue and ReadValue carry it as raw bytes; the terminator
  // matters to the string read, not to storage.
  ASSERT_EQ(user_.WriteValue(kKey, "large", RegistryValueType::kString, large), RegistryStatus::kOk);
  RegistryValue value;
  ASSERT_EQ(user_.ReadValue(kKey, "large", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.data, large);
}

TEST_F(RegistryStoreTest, DeleteKeyRemovesItsValuesAndSubkeys) {
  using namespace std::string_literals;
  ASSERT_EQ(user_.WriteValue(kKey, "a", RegistryValueType::kString, "1\0"s), RegistryStatus::kOk);
  // This key lies beside kKey, and its folder name begins with "Parlevox" too. A delete that
  // matched by name prefix would take it along.
  ASSERT_EQ(user_.WriteValue(PermanentKeyPath(), "b", RegistryValueType::kString, "2\0"s), RegistryStatus::kOk);
  ASSERT_EQ(user_.WriteValue("Software\\Zelvan\\Parlevox\\Sub", "c", RegistryValueType::kString, "3\0"s),
            RegistryStatus::kOk);
  EXPECT_EQ(user_.DeleteKey("software\\zelvan\\parlevox"), RegistryStatus::kOk);
  EXPECT_FALSE(user_.KeyExists(kKey));
  EXPECT_FALSE(user_.KeyExists("Software\\Zelvan\\Parlevox\\Sub"));
  EXPECT_TRUE(user_.KeyExists(PermanentKeyPath()));
  // A second delete reports that the key is gone. The tree check that follows shows that the
  // parent folders stay, as does the store's own lock file at the top, which belongs to no single
  // key.
  EXPECT_EQ(user_.DeleteKey(kKey), RegistryStatus::kNotFound);
  // Nothing of the deleted key is left behind.
  EXPECT_EQ(TreeOf(UserStoreFolder(home_)),
            (std::set<std::string>{".zelvan-keys.lock", "Software", "Software/Zelvan",
                                   "Software/Zelvan/Parlevox.Installer.Permanent",
                                   "Software/Zelvan/Parlevox.Installer.Permanent/.zelvan-lock",
                                   "Software/Zelvan/Parlevox.Installer.Permanent/.zelvan-values"}));
  // The key can be made again.
  ASSERT_EQ(user_.WriteValue(kKey, "a", RegistryValueType::kString, "4\0"s), RegistryStatus::kOk);
  std::string text;
  EXPECT_TRUE(ReadProductString("a", &text));
  EXPECT_EQ(text, "4");
}

TEST_F(RegistryStoreTest, UserStoreIsPrivateAndMachineStoreIsReadableByAll) {
  using namespace std::string_literals;
  ASSERT_EQ(user_.WriteValue(kKey, "a", RegistryValueType::kString, "1\0"s), RegistryStatus::kOk);
  // The mask drops the set-id and sticky bits and leaves the nine permission bits to compare.
  const auto mode = [](const std::string& path) {
    return static_cast<unsigned>(fs::status(path).permissions()) & 0777u;
  };
  const std::string user_key = UserStoreFolder(home_) + "/Software/Zelvan/Parlevox";
  EXPECT_EQ(mode(UserStoreFolder(home_)), 0700u);
  EXPECT_EQ(mode(user_key), 0700u);
  EXPECT_EQ(mode(KeyValuesPath(user_key)), 0600u);

  // The skip returns from the test at this point, so the checks on the user store above still run
  // without root.
  if (::geteuid() != 0) GTEST_SKIP() << "machine-wide writes need root";
  // With this mask, modes passed only at creation would shrink from 0755 to 0700 and from 0644 to
  // 0600, and the checks below would fail. The mask belongs to the whole process, so it is put
  // back right after the write.
  const mode_t old_mask = ::umask(077);  // the modes must not depend on the caller's umask
  WriteTempUpdateChannel("beta");
  ::umask(old_mask);
  const std::string machine_key = home_.hklm_dir() + "/Software/Zelvan/Parlevox";
  EXPECT_EQ(mode(home_.hklm_dir()), 0755u);
  EXPECT_EQ(mode(home_.hklm_dir() + "/Software"), 0755u);
  EXPECT_EQ(mode(machine_key), 0755u);
  EXPECT_EQ(mode(KeyValuesPath(machine_key)), 0644u);
  std::string text;
  EXPECT_TRUE(RegistryReadString(RegistryRoot::kLocalMachine, kKey, "TempUpdateChannel", &text));
  EXPECT_EQ(text, "beta");
  EXPECT_FALSE(ReadProductString("TempUpdateChannel", &text)) << "HKCU and HKLM are separate";
  DeleteTempUpdateChannel();
  EXPECT_FALSE(RegistryReadString(RegistryRoot::kLocalMachine, kKey, "TempUpdateChannel", &text));
}

// Runs a program as the unprivileged user "nobody".
ProcessResult RunAsNobody(std::vector<std::string> argv, const TempHome& home) {
  // Placed in front, setpriv takes the rest of the list as the command to run. Clearing the
  // supplementary groups matters, since the program would otherwise keep those of root and the
  // access they give.
  argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return RunProcess(argv, home.environment());
}

TEST_F(RegistryStoreTest, MachineWideWritesByUnprivilegedProcessHaveNoEffect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  // The other user must be able to pass through the temporary root; otherwise the write could fail
  // there and say nothing about the store.
  ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
  // With 0777 the file system itself would let anybody create files in the folder, so the refusal
  // has to come from the registry code. With 0755 the folder's permissions forbid it as well.
  for (const unsigned folder_mode : {0777u, 0755u}) {
    SCOPED_TRACE(folder_mode);
    // The permitted write at the end of the first round fills the folder, so each round starts
    // from an empty one. chmod then sets the exact mode, which create_directory would have reduced
    // by the umask.
    fs::remove_all(home_.hklm_dir());
    fs::create_directory(home_.hklm_dir());
    ASSERT_EQ(::chmod(home_.hklm_dir().c_str(), folder_mode), 0);
    const ProcessResult refused =
        RunAsNobody({BuiltProgram("standins/registry_writer"), "hklm", kKey, "Value", "4"}, home_);
    // A refused write is silent: the program ends normally and prints no error, so the empty
    // folder is the evidence that nothing was written.
    EXPECT_EQ(refused.exit_code, 0) << refused.err;
    EXPECT_EQ(refused.err, "");
    EXPECT_TRUE(fs::is_empty(home_.hklm_dir())) << "a refused write left files";

    // The same command run as root must store its four values. This shows that the arguments are
    // right and that the empty folder above was due to the user.
    const ProcessResult allowed =
        RunProcess({BuiltProgram("standins/registry_writer"), "hklm", kKey, "Value", "4"}, home_.environment());
    EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
    std::vector<RegistryValue> values;
    EXPECT_EQ(RegistryStore::ForRoot(RegistryRoot::kLocalMachine).ListValues(kKey, &values), RegistryStatus::kOk);
    EXPECT_EQ(values.size(), 4u);
  }
}

// Checks that every value the writer stand-in wrote with this prefix is there.
void ExpectAllWritten(const std::vector<RegistryValue>& values, const std::string& prefix, int count) {
  // Values are named by prefix and index, and the index decides the content: an even one holds its
  // own name as a string, an odd one the index as a DWORD. "First6" holds "First6" plus a zero
  // byte, "First7" holds the number 7.
  std::set<std::string> seen;
  for (const RegistryValue& value : values) {
    // A search that may match only at position 0 is a starts-with test. It passes over values from
    // the other writers in the same key.
    if (value.name.rfind(prefix, 0) != 0) continue;
    const int index = std::stoi(value.name.substr(prefix.size()));
    if (index % 2 == 0) {
      EXPECT_EQ(value.data, value.name + '\0');
    } else {
      EXPECT_EQ(DecodeDword(value.data), static_cast<std::uint32_t>(index));
    }
    seen.insert(value.name);
  }
  // Distinct names are counted, so a value listed twice could not hide one that was lost.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(count)) << prefix;
}

// All values of a key share one file, so overlapping changes could start from the same content and
// the later one would drop the value the earlier one added. The key must therefore be locked from
// reading the file until the new one is in place; otherwise fewer than 2000 values would remain.
TEST_F(RegistryStoreTest, TwoProcessesWritingOneKeyAtOnceLoseNothing) {
  constexpr int kCount = 1000;
  const std::string writer = BuiltProgram("standins/registry_writer");
  ProcessOptions options;
  // The children get the temporary home's environment, so they open the same store that user_
  // reads afterwards.
  options.environment = home_.environment();
  for (const ProcessResult& result : RunProcessesAtOnce({{writer, "hkcu", kKey, "First", std::to_string(kCount)},
                                                         {writer, "hkcu", kKey, "Second", std::to_string(kCount)}},
                                                        options)) {
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  std::vector<RegistryValue> values;
  ASSERT_EQ(user_.ListValues(kKey, &values), RegistryStatus::kOk);
  EXPECT_EQ(values.size(), 2u * kCount);
  ExpectAllWritten(values, "First", kCount);
  ExpectAllWritten(values, "Second", kCount);
}

// The same check inside one process, where the lock must also keep threads apart and not just
// processes.
TEST_F(RegistryStoreTest, FourThreadsWritingOneKeyAtOnceLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kCount = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    // kCount is a compile-time constant and needs no capture.
    threads.emplace_back([t] {
      const std::string prefix = "Thread" + std::to_string(t) + "-";
      for (int i = 0; i < kCount; ++i) {
        const std::string name = prefix + std::to_string(i);
        // Follows the same even and odd pattern as the writer program, so that ExpectAllWritten
        // can check these values too.
        if (i % 2 == 0) {
          RegistryWriteString(RegistryRoot::kCurrentUser, kKey, name, name);
        } else {
          RegistryWriteDword(RegistryRoot::kCurrentUser, kKey, name, static_cast<std::uint32_t>(i));
        }
      }
    });
  }
  // Every thread must have finished before the values are counted. Destroying a thread that was
  // not joined would also end the program.
  for (std::thread& thread : threads) thread.join();
  std::vector<RegistryValue> values;
  ASSERT_EQ(user_.ListValues(kKey, &values), RegistryStatus::kOk);
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kThreads * kCount));
  for (int t = 0; t < kThreads; ++t) ExpectAllWritten(values, "Thread" + std::to_string(t) + "-", kCount);
}

TEST_F(CorruptStoreTest, WriterKilledMidwayLeavesAWholeFile) {
  // The writer is killed when the time-out ends, long before it is done.
  ProcessOptions options;
  options.environment = home_.environment();
  options.timeout_seconds = 1;
  const ProcessResult killed =
      RunProcess({BuiltProgram("standins/registry_writer"), "hkcu", kKey, "V", "1000000"}, options);
  // Confirms that the kill really happened. A writer that finished in time would have left a
  // complete file and proved nothing about an interrupted write.
  EXPECT_EQ(killed.signal, SIGKILL);
  // The file is parsed directly, so a half-written one shows up as an empty optional instead of
  // passing through the store's handling of corrupt files.
  const std::optional<std::vector<RegistryValue>> values =
      ParseRegistryValues(ReadFileText(ValuesFile(home_, "Software/Zelvan/Parlevox")));
  ASSERT_TRUE(values.has_value());
  ASSERT_FALSE(values->empty());
  // Values are written in order, so what is there is exactly the first ones.
  ExpectAllWritten(*values, "V", static_cast<int>(values->size()));
  // With n values in the file they must be V0 to V(n-1), without a gap.
  for (std::size_t i = 0; i < values->size(); ++i) EXPECT_EQ((*values)[i].name, "V" + std::to_string(i));
  EXPECT_EQ(LogText().find("corrupt"), std::string::npos);
}

// Nobody waits for ever: a lock held elsewhere makes the change fail after a
// few seconds with one line, and the key is unchanged.
TEST_F(CorruptStoreTest, HeldLockMakesAChangeGiveUpWithALine) {
  using namespace std::string_literals;
  // This write succeeds before the lock is taken, so the key and its folder exist and there is a
  // value that must outlast the failed change.
  ASSERT_EQ(user_.WriteValue(kKey, "kept", RegistryValueType::kString, "1\0"s), RegistryStatus::kOk);
  const std::string folder = fs::path(ValuesFile(home_, "Software/Zelvan/Parlevox")).parent_path().string();
  FileLock holder;  // another open file description: flock sees another holder
  ASSERT_TRUE(holder.TryAcquire(KeyLockPath(folder)));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(user_.WriteValue(kKey, "new", RegistryValueType::kString, "2\0"s), RegistryStatus::kBusy);
  // The change has to keep trying for the full time-out. Giving up at once would return the same
  // status but fail here. steady_clock is used because changes to the system time do not affect
  // it.
  EXPECT_GE(std::chrono::steady_clock::now() - started, kRegistryLockTimeout);
  EXPECT_NE(LogText().find("RegistryStore: another process held the lock too long; change not made [" +
                           KeyLockPath(folder) + "]"),
            std::string::npos)
      << LogText();
  holder.Release();
  std::vector<RegistryValue> values;
  ASSERT_EQ(user_.ListValues(kKey, &values), RegistryStatus::kOk);
  EXPECT_EQ(values.size(), 1u);
  // The write that failed now succeeds, so the attempt that timed out left nothing behind that
  // blocks later changes.
  EXPECT_EQ(user_.WriteValue(kKey, "new", RegistryValueType::kString, "2\0"s), RegistryStatus::kOk);
}

// A lock file that is a symbolic link is never followed: the store creates
// nothing outside itself and the change fails.
TEST_F(RegistryStoreTest, SymlinkedLockFileIsNotFollowed) {
  using namespace std::string_literals;
  // CreateKey is used rather than a write because the lock path must still be free: create_symlink
  // throws if something is already there.
  ASSERT_EQ(user_.CreateKey(kKey), RegistryStatus::kOk);
  const std::string folder = fs::path(ValuesFile(home_, "Software/Zelvan/Parlevox")).parent_path().string();
  // Nothing exists at this path, so the link dangles. Opening the lock through it with permission
  // to create would make the file here.
  const std::string outside = home_.root() + "/outside-lock";
  fs::create_symlink(outside, KeyLockPath(folder));
  EXPECT_EQ(user_.WriteValue(kKey, "a", RegistryValueType::kString, "1\0"s), RegistryStatus::kFailed);
  // symlink_status looks at the path itself without following a link, so anything created there
  // would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
}

// The machine-wide store's lock files are root's alone, so that no other user
// can hold one and freeze root's writes; an old, looser one is tightened.
TEST_F(RegistryStoreTest, MachineStoreLockFilesAreRootsAlone) {
  using namespace std::string_literals;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write the machine store and run a program as another user";
  ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
  RegistryStore machine = RegistryStore::ForRoot(RegistryRoot::kLocalMachine);
  ASSERT_EQ(machine.WriteValue(kKey, "a", RegistryValueType::kString, "1\0"s), RegistryStatus::kOk);
  const std::string folder = home_.hklm_dir() + "/Software/Zelvan/Parlevox";
  // No bits are masked off here, so an unexpected set-id or sticky bit would fail the comparison
  // as well.
  const auto mode = [](const std::string& path) { return static_cast<unsigned>(fs::status(path).permissions()); };
  EXPECT_EQ(mode(KeyLockPath(folder)), 0600u);
  EXPECT_EQ(mode(KeyStructureLockPath(home_.hklm_dir())), 0600u);
  // The values stay readable by other users while the locks do not. flock works on a file opened
  // just for reading, so read access to a lock file would be enough to hold it.
  EXPECT_EQ(mode(KeyValuesPath(folder)), 0644u);

  ASSERT_EQ(::chmod(KeyLockPath(folder).c_str(), 0644), 0);  // as an older version left it
  ASSERT_EQ(machine.WriteValue(kKey, "b", RegistryValueType::kString, "2\0"s), RegistryStatus::kOk);
  // Tightening happens as part of an ordinary write; the existing lock file need not be removed
  // first.
  EXPECT_EQ(mode(KeyLockPath(folder)), 0600u);

  // Another user cannot even open the lock to hold it.
  const ProcessResult freeze = RunAsNobody({"/usr/bin/flock", "-x", KeyLockPath(folder), "true"}, home_);
  EXPECT_NE(freeze.exit_code, 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(machine.WriteValue(kKey, "c", RegistryValueType::kString, "3\0"s), RegistryStatus::kOk);
  // Finishing within the time-out shows that the attempt by the other user left no lock in the
  // way.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kRegistryLockTimeout);
}

}  // namespace
}  // namespace parlevox::testing
