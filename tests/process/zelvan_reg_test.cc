/*
 * Runs the registry command-line tool as a child process and compares its exit code, output and
 * error text with what the in-process registry functions see. Both sides work on one store under
 * the fixture's temporary home, so a value added by the tool can be read back through
 * RegistryStore and the other way round. A test builds its state step by step, and later checks
 * depend on the earlier adds and deletes. Expected output is spelled out in full, so a changed
 * space, letter case or value order fails the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/zelvan_reg.h"
#include "system/registry.h"
#include "system/registry_store.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Googletest builds a new fixture object for each test, so home_ is fresh each time and no stored
// key leaks from one test into the next.
class ZelvanRegTest : public ::testing::Test {
 protected:
  // The home's environment goes to the child so that it opens the same store as the in-process
  // calls in the tests.
  ProcessResult Reg(const std::vector<std::string>& arguments) { return RunZelvanReg(arguments, home_.environment()); }

  // A failed run: exit code 1, no output, exactly one line on stderr.
  void ExpectOneLineFailure(const ProcessResult& result) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    // rfind with start position 0 can match only at the very beginning, which makes this a
    // starts-with check.
    EXPECT_TRUE(result.err.rfind("ERROR: ", 0) == 0) << result.err;
    // One newline in total, together with a newline as the last character, means one complete line
    // with nothing after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
  }

  TempHome home_;
};

TEST_F(ZelvanRegTest, AddQueryDeleteRoundTrip) {
  EXPECT_EQ(Reg({"add", kProductKey, "/v", "SetupSrc", "/t", "REG_SZ", "/d", "Zelvan.Browser", "/f"}).exit_code, 0);
  // The percent names must be stored as typed: both the query below and the in-process read expect
  // %HOME% unexpanded.
  EXPECT_EQ(Reg({"add", kProductKey, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%HOME%\\bin;%PATH%", "/f"}).exit_code,
            0);
  // Decimal input comes back as lower-case hex without padding: 47395158 is 0x2d33156.
  EXPECT_EQ(Reg({"add", kProductKey, "/v", "UpdateType", "/t", "REG_DWORD", "/d", "47395158", "/f"}).exit_code, 0);
  EXPECT_EQ(Reg({"add", kProductKey, "/v", "Hex", "/t", "REG_DWORD", "/d", "0xFF", "/f"}).exit_code, 0);
  EXPECT_EQ(Reg({"add", kProductKey, "/v", "Zero", "/t", "REG_DWORD", "/d", "0", "/f"}).exit_code, 0);
  // 4294967295 is 2^32 - 1, the largest number a REG_DWORD holds; the failure table further down
  // tries the next one up.
  EXPECT_EQ(Reg({"add", kProductKey, "/v", "Max", "/t", "REG_DWORD", "/d", "4294967295", "/f"}).exit_code, 0);
  EXPECT_EQ(Reg({"add", kProductKey, "/v", "Empty", "/t", "REG_SZ", "/d", "", "/f"}).exit_code, 0);

  // Key lookup ignores case. The output expands hkcu to the full root name but repeats the rest of
  // the path as it was typed, and values come in the order they were added.
  ProcessResult query = Reg({"query", "hkcu\\software\\zelvan\\PARLEVOX"});
  EXPECT_EQ(query.exit_code, 0) << query.err;
  EXPECT_EQ(query.out,
            "HKEY_CURRENT_USER\\software\\zelvan\\PARLEVOX\n"
            "    SetupSrc    REG_SZ    Zelvan.Browser\n"
            "    Path    REG_EXPAND_SZ    %HOME%\\bin;%PATH%\n"
            "    UpdateType    REG_DWORD    0x2d33156\n"
            "    Hex    REG_DWORD    0xff\n"
            "    Zero    REG_DWORD    0x0\n"
            "    Max    REG_DWORD    0xffffffff\n"
            "    Empty    REG_SZ    \n");
  EXPECT_EQ(query.err, "");

  // A value name is matched without case too, but printed as it was stored: updatetype finds
  // UpdateType.
  query = Reg({"query", "HKEY_CURRENT_USER\\Software\\Zelvan\\Parlevox", "/v", "updatetype"});
  EXPECT_EQ(query.exit_code, 0);
  EXPECT_EQ(query.out, "HKEY_CURRENT_USER\\Software\\Zelvan\\Parlevox\n    UpdateType    REG_DWORD    0x2d33156\n");

  // What the tool wrote is what the program reads.
  std::string text;
  std::uint32_t number = 0;
  EXPECT_TRUE(ReadProductString("SetupSrc", &text));
  EXPECT_EQ(text, "Zelvan.Browser");
  EXPECT_TRUE(ReadProductString("Empty", &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(RegistryReadString(RegistryRoot::kCurrentUser, ProductKeyPath(), "Path", &text));
  EXPECT_EQ(text, "%HOME%\\bin;%PATH%");
  EXPECT_TRUE(ReadProductDword("UpdateType", &number));
  EXPECT_EQ(number, 47395158u);
  RegistryValue raw;
  ASSERT_EQ(RegistryStore::ForRoot(RegistryRoot::kCurrentUser).ReadValue(ProductKeyPath(), "Empty", &raw),
            RegistryStatus::kOk);
  // An empty string is still stored with its terminating NUL, so the raw data is one byte long,
  // while ReadProductString above returns it as empty text.
  EXPECT_EQ(raw.data, std::string(1, '\0'));

  // What the program wrote is what the tool shows.
  WriteProductString("SetupDDate", "2021-03-04");
  query = Reg({"query", kProductKey, "/v", "SetupDDate"});
  EXPECT_EQ(query.out, "HKEY_CURRENT_USER\\Software\\Zelvan\\Parlevox\n    SetupDDate    REG_SZ    2021-03-04\n");

  // Overwriting keeps one value with the new type and data.
  EXPECT_EQ(Reg({"add", kProductKey, "/v", "setupsrc", "/t", "REG_DWORD", "/d", "1", "/f"}).exit_code, 0);
  EXPECT_EQ(Reg({"query", kProductKey, "/v", "SetupSrc"}).out,
            "HKEY_CURRENT_USER\\Software\\Zelvan\\Parlevox\n    SetupSrc    REG_DWORD    0x1\n");

  const ProcessResult removed = Reg({"delete", kProductKey, "/v", "SetupSrc", "/f"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "");
  ExpectOneLineFailure(Reg({"query", kProductKey, "/v", "SetupSrc"}));
  // Removing one value must leave its neighbours in the key.
  EXPECT_EQ(Reg({"query", kProductKey, "/v", "Path"}).exit_code, 0);

  // Deleting the parent key takes the Parlevox subkey and its values with it, so both the tool and
  // the program fail to find them afterwards.
  EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Zelvan", "/f"}).exit_code, 0);
  ExpectOneLineFailure(Reg({"query", kProductKey}));
  EXPECT_FALSE(ReadProductString("Path", &text));
}

TEST_F(ZelvanRegTest, OptionsInAnyOrderAndCase) {
  // Exercises several tolerances at once: command, root, option and type names in either case, a
  // dash in place of the slash, a trailing backslash on the key, and the 0X prefix.
  const ProcessResult added = Reg({"ADD", "Hkcu\\Software\\Test\\", "/F", "-d", "0X1f", "/T", "reg_dword", "/V", "N"});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  const ProcessResult query = Reg({"Query", "HKCU\\Software\\Test", "-V", "n"});
  EXPECT_EQ(query.exit_code, 0) << query.err;
  EXPECT_EQ(query.out, "HKEY_CURRENT_USER\\Software\\Test\n    N    REG_DWORD    0x1f\n");
  // Without /t the type is REG_SZ; without /v only the key is made.
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Test", "/d", "text", "/v", "S", "/f"}).exit_code, 0);
  EXPECT_EQ(Reg({"add", "HKCU\\Software\\Made", "/f"}).exit_code, 0);
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\Made"}).out, "HKEY_CURRENT_USER\\Software\\Made\n");
  EXPECT_EQ(Reg({"query", "HKCU\\Software\\Test", "/v", "S"}).out,
            "HKEY_CURRENT_USER\\Software\\Test\n    S    REG_SZ    text\n");
}

TEST_F(ZelvanRegTest, EveryErrorExitsOneWithOneLineAndChangesNothing) {
  // This value is the witness for the final check. Without it an accidental delete or overwrite by
  // a failing command would go unnoticed.
  ASSERT_EQ(Reg({"add", kProductKey, "/v", "Existing", "/d", "kept", "/f"}).exit_code, 0);
  // The cases run from missing or unknown commands through bad roots and key paths, bad types and
  // numbers, and wrong options to absent targets. The numeric ones sit on the edge: 4294967296 and
  // 0x100000000 are both 2^32, one more than fits. The data with a line break in it checks that
  // the error still takes a single line. Add and delete without /f must be refused as well.
  const std::vector<std::vector<std::string>> failures = {
      {},
      {"query"},
      {"list", kProductKey},
      {"query", "HKCR\\Software"},
      {"query", "HKCU"},
      {"query", "HKCU\\"},
      {"query", "Software\\Zelvan"},
      {"add", "HKCU\\Software\\..\\..\\escape", "/v", "a", "/d", "b", "/f"},
      {"add", "HKCU\\Software\\\\x", "/v", "a", "/d", "b", "/f"},
      {"add", "HKCU\\Software/x", "/v", "a", "/d", "b", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_BINARY", "/d", "00", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_DWORD", "/d", "abc", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_DWORD", "/d", "-1", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_DWORD", "/d", "0x", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_DWORD", "/d", " 1", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_DWORD", "/d", "0x100000000", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_DWORD", "/f"},
      {"add", kProductKey, "/v", "a", "/t", "REG_DWORD", "/d", "bad\nline", "/f"},
      {"add", kProductKey, "/v", "a", "/d", "b"},
      {"add", kProductKey, "/d", "b", "/f"},
      {"add", kProductKey, "/v", "a", "/v", "b", "/d", "c", "/f"},
      {"add", kProductKey, "/v"},
      {"add", kProductKey, "/v", "a", "/x", "/f"},
      {"add", kProductKey, "extra", "/v", "a", "/f"},
      {"query", kProductKey, "/f"},
      {"query", kProductKey, "/v", "Missing"},
      {"query", "HKCU\\Software\\Missing"},
      {"delete", kProductKey, "/v", "Existing"},
      {"delete", kProductKey},
      {"delete", kProductKey, "/v", "Missing", "/f"},
      {"delete", "HKCU\\Software\\Missing", "/v", "Existing", "/f"},
      {"delete", "HKCU\\Software\\Missing", "/f"},
      {"delete", kProductKey, "/t", "REG_SZ", "/f"},
  };
  for (const std::vector<std::string>& arguments : failures) {
    // Brackets keep empty arguments and blanks visible in a failure message, for example
    // [query][HKCU].
    std::string shown;
    for (const std::string& argument : arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    ExpectOneLineFailure(Reg(arguments));
  }
  // A failed add that still stored something would show up here as a value next to Existing.
  EXPECT_EQ(Reg({"query", kProductKey}).out,
            "HKEY_CURRENT_USER\\Software\\Zelvan\\Parlevox\n    Existing    REG_SZ    kept\n");
  // A refused query or delete must not create the key it was looking for.
  EXPECT_FALSE(RegistryStore::ForRoot(RegistryRoot::kCurrentUser).KeyExists("Software\\Missing"));
  EXPECT_FALSE(fs::exists(home_.config_home() + "/escape"));
}

// A values file truncated by one byte: query names it and fails instead of
// showing an empty key, and the next add keeps it aside instead of dropping
// the other values without a word.
TEST_F(ZelvanRegTest, CorruptValuesFileIsReportedAndKept) {
  ASSERT_EQ(Reg({"add", kProductKey, "/v", "First", "/d", "one", "/f"}).exit_code, 0);
  ASSERT_EQ(Reg({"add", kProductKey, "/v", "Second", "/d", "two", "/f"}).exit_code, 0);
  const std::string values = RegistryStore::ForRoot(RegistryRoot::kCurrentUser).ValuesFilePath(ProductKeyPath());
  ASSERT_FALSE(values.empty());
  const std::string intact = ReadFileText(values);
  // Cutting the last byte leaves a file that exists and is almost complete, so the damage has to
  // be found by reading it.
  fs::resize_file(values, intact.size() - 1);

  const ProcessResult query = Reg({"query", kProductKey});
  ExpectOneLineFailure(query);
  EXPECT_NE(query.err.find("corrupt"), std::string::npos) << query.err;
  EXPECT_NE(query.err.find("[" + values + "]"), std::string::npos) << query.err;

  // The add succeeds on a damaged store: it begins a new values file, and the old bytes move
  // unchanged to a file beside it. That is why the last query lists Third alone.
  ASSERT_EQ(Reg({"add", kProductKey, "/v", "Third", "/d", "three", "/f"}).exit_code, 0);
  EXPECT_EQ(ReadFileText(fs::path(values).parent_path().string() + "/.zelvan-values.corrupt"),
            intact.substr(0, intact.size() - 1));
  EXPECT_EQ(Reg({"query", kProductKey}).out,
            "HKEY_CURRENT_USER\\Software\\Zelvan\\Parlevox\n    Third    REG_SZ    three\n");
}

// Names and values are shown with control characters visible, so that no
// stored text can forge a line of the output.
TEST_F(ZelvanRegTest, QueryShowsControlCharactersVisibly) {
  using namespace std::string_literals;
  // Written through the store, which accepts a line break in a name. The s suffix makes a
  // std::string that keeps the final NUL, so the data ends with its terminator, and the query
  // prints nothing for it.
  ASSERT_EQ(
      RegistryStore::ForRoot(RegistryRoot::kCurrentUser)
          .WriteValue(ProductKeyPath(), "na\nme", RegistryValueType::kString, "a\r\n    Forged    REG_SZ    x\0"s),
      RegistryStatus::kOk);
  const ProcessResult query = Reg({"query", kProductKey});
  EXPECT_EQ(query.exit_code, 0) << query.err;
  EXPECT_EQ(
      query.out,
      "HKEY_CURRENT_USER\\Software\\Zelvan\\Parlevox\n    na\\nme    REG_SZ    a\\r\\n    Forged    REG_SZ    x\n");
}

TEST_F(ZelvanRegTest, MachineStoreIsWrittenOnlyByRootAndReadByAll) {
  // Only root may switch to another user id with setpriv, so the test is skipped for ordinary
  // users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  // The other user must be able to pass through the home folder to reach the machine store inside
  // it.
  ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
  const std::string key = "HKLM\\Software\\Zelvan\\Parlevox";
  // Puts setpriv in front of the arguments, which drops the user, group and supplementary groups
  // before it starts the tool. The vector is taken by value, so the caller's list is not changed.
  const auto as_nobody = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                         BuiltProgram("zelvan-reg")});
    return RunProcess(arguments, home_.environment());
  };
  // With 0777 the folder mode itself would let the other user create files, so the refusal has to
  // come from somewhere else; 0755 is the ordinary case. The trace prints the modes in decimal,
  // 511 and 493.
  for (const unsigned folder_mode : {0777u, 0755u}) {
    SCOPED_TRACE(folder_mode);
    // The second pass must begin with an empty folder, or the value from the first would spoil the
    // is_empty check.
    fs::remove_all(home_.hklm_dir());
    fs::create_directory(home_.hklm_dir());
    // create_directory is subject to the umask, so the mode is set explicitly.
    ASSERT_EQ(::chmod(home_.hklm_dir().c_str(), folder_mode), 0);

    ProcessResult refused = as_nobody({"add", key, "/v", "TempUpdateChannel", "/d", "beta", "/f"});
    ExpectOneLineFailure(refused);
    EXPECT_EQ(refused.err, "ERROR: Access is denied.\n");
    EXPECT_TRUE(fs::is_empty(home_.hklm_dir())) << "a refused write left files";

    const ProcessResult written = Reg({"add", key, "/v", "TempUpdateChannel", "/d", "beta", "/f"});
    EXPECT_EQ(written.exit_code, 0) << written.err;
    // Root created these files, so this also proves that they are readable by other users.
    const ProcessResult read = as_nobody({"query", "hklm\\software\\zelvan\\parlevox"});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, "HKEY_LOCAL_MACHINE\\software\\zelvan\\parlevox\n    TempUpdateChannel    REG_SZ    beta\n");

    refused = as_nobody({"delete", key, "/v", "TempUpdateChannel", "/f"});
    EXPECT_EQ(refused.err, "ERROR: Access is denied.\n");
    ExpectOneLineFailure(as_nobody({"delete", key, "/f"}));
    ExpectOneLineFailure(as_nobody({"add", "HKLM\\Software\\Other", "/f"}));
    std::string text;
    // The value must outlive both refused deletes, of the value and of the whole key.
    EXPECT_TRUE(RegistryReadString(RegistryRoot::kLocalMachine, ProductKeyPath(), "TempUpdateChannel", &text));
    EXPECT_EQ(text, "beta");
    EXPECT_FALSE(fs::exists(home_.hklm_dir() + "/Software/Other"));
  }
}

}  // namespace
}  // namespace parlevox::testing
