/*
 * Checks which bytes percent-encoding replaces, first one byte at a time over all 256 values, then
 * in whole texts where the other bytes must pass unchanged.
 */
#include "base/percent_encode.h"

#include <gtest/gtest.h>

#include "base/hex.h"

namespace parlevox::testing {
namespace {

TEST(PercentEncodeTest, EncodesControlBytesAndTheSpecialCharactersOnly) {
  const std::string specials = " \"#%&'*+,:;<>?[]^`{|}";
  // Guards the list itself: a character lost to a wrong escape would quietly change what the loop
  // expects.
  ASSERT_EQ(specials.size(), 21u);
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    // Byte 10 becomes %0A, while 127 and the bytes of UTF-8 letters stay raw.
    const bool encoded = value < 32 || specials.find(static_cast<char>(value)) != std::string::npos;
    const std::string expected = "%" + HexEncode(byte, HexCase::kUpper);
    EXPECT_EQ(PercentEncode(byte), encoded ? expected : byte) << value;
  }
}

TEST(PercentEncodeTest, KeepsRunsAndNonAsciiTextIntact) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain/path=1.2-3_4~", "plain/path=1.2-3_4~"},
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"Привет, мир", "Привет%2C%20мир"},
      {"Türkçe ğüşiöç", "Türkçe%20ğüşiöç"},
      {"https://h/p?q=1#f", "https%3A//h/p%3Fq=1%23f"},
      {"%25", "%2525"},
      {std::string("a\0b", 3), "a%00b"},
      {"\r\n\t", "%0D%0A%09"},
      {"{x|y}", "%7Bx%7Cy%7D"},
  };
  // A percent sign is encoded even in "%25", giving "%2525", so encoding a text twice changes it
  // twice.
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace parlevox::testing
