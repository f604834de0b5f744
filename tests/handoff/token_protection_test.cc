// The token as it travels to the application: protected, in Base64, and
// opened again the way the application does it.
#include "handoff/token_protection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "support/scoped_settings.h"
#include "support/temp_home.h"
#include "system/settings.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Members are built before SetUp runs, so the entropy set there replaces the plain defaults that
// settings_ starts with. Every test here therefore begins with the same known entropy and its own
// TempHome.
class TokenProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override { UseEntropy("0123456789abcdefABCDEF0123456789"); }
  // Starts from the defaults each time, so a call in the middle of a test changes the entropy and
  // resets any other setting.
  static void UseEntropy(const std::string& entropy) {
    Settings settings = Settings::Defaults();
    settings.protection_entropy = entropy;
    SetSettingsForTesting(settings);
  }

  TempHome home_;
  ScopedSettings settings_{Settings::Defaults()};
};

TEST_F(TokenProtectionTest, RoundTripThroughStandardBase64) {
  for (const std::string token : {"t", "eyJhbGciOi.JIUzI1NiJ9.x-y_z", "токен with blanks\n"}) {
    std::string error;
    const std::string text = ProtectToken(token, &error);
    ASSERT_FALSE(text.empty()) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // The one-letter token "t" is itself a Base64 character and may turn up by chance, so only
    // longer tokens are searched for.
    if (token.size() > 4) {
      EXPECT_EQ(text.find(token), std::string::npos);
    }
    EXPECT_EQ(UnprotectToken(text, &error), token) << error;
  }
}

TEST_F(TokenProtectionTest, EmptyTokenGivesEmptyTextAndNoError) {
  std::string error;
  EXPECT_EQ(ProtectToken("", &error), "");
  EXPECT_EQ(error, "");
  EXPECT_FALSE(fs::exists(home_.data_home() + "/zelvan-data-protection")) << "no key made for nothing";
}

TEST_F(TokenProtectionTest, OpensOnlyWithTheSameEntropyAndUnchanged) {
  std::string error;
  const std::string text = ProtectToken("secret-token", &error);
  ASSERT_FALSE(text.empty()) << error;
  std::string blob = *Base64Decode(text);
  // Flipping one bit after decoding keeps the text valid Base64, so the refusal has to come from
  // opening the blob and not from decoding it.
  blob[blob.size() / 2] ^= 0x01;
  EXPECT_EQ(UnprotectToken(Base64Encode(blob), &error), std::nullopt);
  EXPECT_NE(error.find("does not open"), std::string::npos) << error;
  EXPECT_EQ(UnprotectToken(text.substr(1), &error), std::nullopt);
  EXPECT_NE(error.find("not Base64"), std::string::npos) << error;

  // Only the last character differs, 9 against A. Going back to the first entropy must open the
  // same text again, so a refused attempt may not spoil the stored key.
  UseEntropy("0123456789abcdefABCDEF012345678A");
  EXPECT_EQ(UnprotectToken(text, &error), std::nullopt);
  UseEntropy("0123456789abcdefABCDEF0123456789");
  EXPECT_EQ(UnprotectToken(text, &error), "secret-token");
}

TEST_F(TokenProtectionTest, AnUnusableKeyGivesAnErrorTextWithoutTheToken) {
  const std::string key_path = home_.data_home() + "/zelvan-data-protection/key";
  fs::create_directories(fs::path(key_path).parent_path());
  std::ofstream(key_path) << std::string(32, 'k');
  // Set explicitly so that the umask has no say: 0644 lets group and others read the key.
  fs::permissions(key_path, static_cast<fs::perms>(0644));
  std::string error;
  EXPECT_EQ(ProtectToken("secret-token", &error), "");
  EXPECT_NE(error.find("wrong permissions"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret-token"), std::string::npos);
  // The first half of the entropy is enough to catch an error text that quotes only part of it.
  EXPECT_EQ(error.find("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace parlevox::testing
