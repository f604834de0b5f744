// The user's data protection: sealing, opening, and the key file behind it.
#include "system/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/process_runner.h"
#include "support/temp_home.h"
#include "system/protection_key.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// The permission bits of path, with setuid, setgid and sticky included (07777). A failed stat
// gives 0, which matches neither 0600 nor 0700, so a missing file fails the comparison.
unsigned Mode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class DataProtectionTest : public ::testing::Test {
 protected:
  // Seals data and records a failure without ending the test. The empty string returned then
  // cannot pass for a blob, since sealing even empty data gives 29 bytes.
  std::string Protect(std::string_view data, std::string_view entropy = "Entropy") {
    std::string error;
    const std::optional<std::string> blob = ProtectData(data, entropy, &error);
    EXPECT_TRUE(blob.has_value()) << error;
    EXPECT_TRUE(error.empty()) << error;
    return blob.value_or("");
  }
  // The opened data, or "error: <reason>".
  std::string Unprotect(std::string_view blob, std::string_view entropy = "Entropy") {
    std::string error;
    const std::optional<std::string> data = UnprotectData(blob, entropy, &error);
    // Data and an error message exclude each other: success must leave the message empty, and
    // failure must fill it.
    EXPECT_EQ(data.has_value(), error.empty()) << error;
    return data ? *data : "error: " + error;
  }
  // Written out by hand instead of taken from ProtectionKeyPath(), so that the first test can
  // compare the two.
  std::string KeyPath() const { return home_.data_home() + "/zelvan-data-protection/key"; }

  // GoogleTest builds a new fixture, and so a new home_, for each test.
  TempHome home_;
};

TEST_F(DataProtectionTest, SealsAndOpensUnderAKeyMadeOnFirstUse) {
  EXPECT_EQ(ProtectionKeyPath(), KeyPath());
  EXPECT_FALSE(fs::exists(KeyPath()));
  // The explicit length of 11 keeps the leading NUL, at which a plain C string would end.
  const std::string binary("\0\x01\xff token \n", 11);
  for (const std::string& data : {std::string(), std::string("t"), binary, std::string(100000, 'x')}) {
    const std::string blob = Protect(data);
    // The overhead does not depend on the data: empty data gives 29 bytes, and 100000 bytes give
    // 100029.
    ASSERT_EQ(blob.size(), data.size() + 29) << "version, nonce and tag around the ciphertext";
    EXPECT_EQ(blob[0], '\x01');
    // Empty text is found in any string, and a single "t" may turn up in the ciphertext by chance,
    // so just the two longer inputs are searched for.
    if (data.size() > 8) {
      EXPECT_EQ(blob.find(data), std::string::npos);
    }
    EXPECT_EQ(Unprotect(blob), data);
  }
  EXPECT_EQ(Mode(KeyPath()), 0600u);
  EXPECT_EQ(Mode(fs::path(KeyPath()).parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(KeyPath()), ProtectionKey::kSize);
  // A fresh nonce each time: the same data never gives the same blob twice.
  EXPECT_NE(Protect("same"), Protect("same"));
}

TEST_F(DataProtectionTest, AChangedBitOtherEntropyOrOtherKeyFailsToOpen) {
  const std::string blob = Protect("access-token-123");
  // Flips one bit at a time through the whole blob: 16 bytes of data and 29 of overhead make 45
  // bytes, so 360 changed blobs. No part, the version byte included, may go unchecked.
  for (std::size_t byte = 0; byte < blob.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string changed = blob;
      changed[byte] = static_cast<char>(changed[byte] ^ (1 << bit));
      // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
      EXPECT_EQ(Unprotect(changed).rfind("error: data protection: ", 0), 0u) << byte << ":" << bit;
    }
  }
  EXPECT_EQ(Unprotect(blob.substr(0, blob.size() - 1)).rfind("error: ", 0), 0u);
  EXPECT_EQ(Unprotect(blob + "x").rfind("error: ", 0), 0u);
  // Entropy is compared exactly: a lower-case first letter is enough to fail.
  EXPECT_EQ(Unprotect(blob, "entropy").rfind("error: ", 0), 0u);
  EXPECT_EQ(Unprotect(blob, "").rfind("error: ", 0), 0u);
  EXPECT_EQ(Unprotect("").rfind("error: ", 0), 0u);

  // Another user's key (here: the key replaced) cannot open it.
  fs::remove(KeyPath());
  EXPECT_NE(Unprotect(blob).find("there is no key file"), std::string::npos);
  EXPECT_FALSE(fs::exists(KeyPath())) << "opening never makes a key";
  // Sealing makes a new key where the old one was removed. The old blob now fails for a different
  // reason than before: a key is there, but it is the wrong one.
  Protect("new key");
  EXPECT_NE(Unprotect(blob).find("does not open"), std::string::npos);
}

TEST_F(DataProtectionTest, RefusesAKeyFileOthersCanReachOrOfTheWrongSize) {
  // Sealed while the key is still good, so that the refusals below can come only from the state of
  // the key file.
  const std::string blob = Protect("t");
  const std::string key = ReadFileText(KeyPath());
  struct Case {
    unsigned mode;
    std::string content;
    const char* reason;
  };
  // A single bit for group or others is enough for a refusal, be it read (0640) or write (0602).
  // The sizes tried are one byte short, one byte long and empty, each with mode 0600 so that the
  // mode cannot be the cause.
  const Case cases[] = {
      {0644, key, "wrong permissions"},    {0640, key, "wrong permissions"}, {0602, key, "wrong permissions"},
      {0600, key.substr(1), "wrong size"}, {0600, key + "x", "wrong size"},  {0600, "", "wrong size"},
  };
  for (const Case& c : cases) {
    WriteFileText(KeyPath(), c.content);
    // Set after the write, so that the case's mode holds whatever mode the write left.
    fs::permissions(KeyPath(), static_cast<fs::perms>(c.mode));
    std::string error;
    EXPECT_FALSE(ProtectData("t", "Entropy", &error).has_value()) << c.mode;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(KeyPath()), std::string::npos) << error;
    // Without this, the checks below could pass on the message left by ProtectData.
    error.clear();
    EXPECT_FALSE(UnprotectData(blob, "Entropy", &error).has_value()) << c.mode;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(ReadFileText(KeyPath()), c.content) << "a refused key file is left alone";
  }
  // An owner-only file with the right size is used again.
  WriteFileText(KeyPath(), key);
  // Mode 0400 lacks the owner's write bit and is still accepted, so the rule is "nothing for
  // others", not "exactly 0600".
  fs::permissions(KeyPath(), static_cast<fs::perms>(0400));
  EXPECT_EQ(Unprotect(blob), "t");
  fs::permissions(KeyPath(), static_cast<fs::perms>(0600));

  fs::remove(KeyPath());
  // A directory in the key's place is reported as unreadable; it is not treated as a missing key
  // to be made anew.
  fs::create_directory(KeyPath());
  std::string error;
  EXPECT_FALSE(ProtectData("t", "Entropy", &error).has_value());
  EXPECT_NE(error.find("cannot read the key file"), std::string::npos) << error;
}

TEST_F(DataProtectionTest, UnusableDataFolderIsAnError) {
  // The data folder is a file: no key folder can be made below it.
  fs::create_directories(fs::path(home_.data_home()).parent_path());
  WriteFileText(home_.data_home(), "");
  std::string error;
  EXPECT_FALSE(ProtectData("t", "Entropy", &error).has_value());
  EXPECT_NE(error.find("cannot create the key folder"), std::string::npos) << error;
}

TEST_F(DataProtectionTest, RacingFirstUsesAllEndUpWithTheOneKey) {
  constexpr int kThreads = 8;
  // Sized before the threads start: each thread writes just its own element, so the vector never
  // grows under them and needs no lock.
  std::vector<std::optional<std::string>> blobs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&blobs, i] {
      std::string error;
      blobs[i] = ProtectData("data " + std::to_string(i), "Entropy", &error);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(blobs[i].has_value()) << i;
    // Opening uses the key that ended up in the file. A thread that had sealed under a key of its
    // own, later replaced by another's, would fail here.
    EXPECT_EQ(Unprotect(*blobs[i]), "data " + std::to_string(i));
  }
  // Nothing but the key is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(KeyPath()).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DataProtectionTest, BlobsOfAnotherVersionOrSizeAreRefusedBeforeTheKeyIsRead) {
  std::string blob = Protect("t");
  // With the key gone, a reader that looked for it first would complain of the missing file.
  // Getting the version message instead proves the order of the checks.
  fs::remove(KeyPath());
  for (char version : {'\0', '\x02', '\xff'}) {
    blob[0] = version;
    EXPECT_NE(Unprotect(blob).find("known version"), std::string::npos);
  }
  // The version byte is right here, but 28 bytes is one less than the smallest possible blob, and
  // the same message covers that.
  EXPECT_NE(Unprotect(std::string(28, '\x01')).find("known version"), std::string::npos);
  std::string error;
  EXPECT_FALSE(ProtectData(std::string(kMaxProtectedDataSize + 1, 'x'), "", &error).has_value());
  EXPECT_NE(error.find("too large"), std::string::npos);
}

}  // namespace
}  // namespace parlevox::testing
