/*
 * Checks hex encoding in both cases, decoding, and the value of single digits. Encoding and
 * decoding are run against fixed pairs and over all 256 byte values, while malformed texts must
 * give nullopt.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

#include <array>

namespace parlevox::testing {
namespace {

TEST(HexTest, EncodesEveryByteAsTwoDigitsInTheCaseAsked) {
  const struct {
    std::string bytes;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"", "", ""},
      {std::string(1, '\0'), "00", "00"},
      {"\x0f", "0f", "0F"},
      {"\xf0", "f0", "F0"},
      {"\x7f\x80", "7f80", "7F80"},
      {"\xff\xfe", "fffe", "FFFE"},
      {"abc", "616263", "616263"},
      {std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8), "0123456789abcdef", "0123456789ABCDEF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexEncode(c.bytes), c.lower) << c.lower;
    EXPECT_EQ(HexEncode(c.bytes, HexCase::kUpper), c.upper) << c.upper;
    EXPECT_EQ(HexDecode(c.lower), c.bytes) << c.lower;
    EXPECT_EQ(HexDecode(c.upper), c.bytes) << c.upper;
  }
  // A byte array is accepted like a string, and its leading zero byte keeps both digits.
  const std::array<unsigned char, 3> digest = {0x00, 0xa5, 0xff};
  EXPECT_EQ(HexEncode(digest), "00a5ff");
  // AppendHexByte adds exactly two digits behind what the string already holds, so the "%" stays
  // in front.
  std::string appended = "%";
  AppendHexByte(0xc3, HexCase::kUpper, &appended);
  AppendHexByte(0xc3, HexCase::kLower, &appended);
  EXPECT_EQ(appended, "%C3c3");
}

TEST(HexTest, DecodesEveryByteBackAndMixedCase) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(HexDecode(HexEncode(all)), all);
  EXPECT_EQ(HexDecode(HexEncode(all, HexCase::kUpper)), all);
  EXPECT_EQ(HexDecode("aBcD"), "\xab\xcd");
}

TEST(HexTest, RefusesOddLengthsAndEveryCharacterThatIsNoHexDigit) {
  for (const char* text : {"0", "abc", "0g", "g0", "0x12", " 12", "12 ", "1-", "+1", "zz", "\xc3\xa9"}) {
    EXPECT_EQ(HexDecode(text), std::nullopt) << text;
  }
  // With the NUL counted the length is even, so it is the character that is refused and not the
  // length.
  EXPECT_EQ(HexDecode(std::string_view("1\0", 2)), std::nullopt);
  const std::string digits = "0123456789abcdef";
  for (int c = 0; c < 256; ++c) {
    // The expected value is the position in digits once A to F are made lower case: 'B' becomes
    // 'b', found at 11. Other characters are not found and must give -1, including the values from
    // 128 up, which are negative where char is signed.
    const std::size_t value = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
    EXPECT_EQ(HexDigitValue(static_cast<char>(c)), value == std::string::npos ? -1 : static_cast<int>(value)) << c;
  }
}

}  // namespace
}  // namespace parlevox::testing
