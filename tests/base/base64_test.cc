/*
 * Checks Base64 encoding and decoding against fixed pairs and against each other, then that
 * decoding takes only the canonical spelling of a byte string. A refused text gives nullopt, which
 * differs from the empty string that an empty text decodes to.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace parlevox::testing {
namespace {

TEST(Base64Test, EncodesWithTheStandardAlphabetAndPadding) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The lengths 0 to 256 pass through every remainder modulo 3, so no padding, one "=" and two are
  // each met many times.
  for (std::size_t length = 0; length <= all.size(); ++length) {
    EXPECT_EQ(Base64Decode(Base64Encode(all.substr(0, length))), all.substr(0, length)) << length;
  }
}

TEST(Base64Test, RefusesEveryTextThatIsNotCanonical) {
  for (const char* text : {
           "Zg",
           "Zg=",
           "Zm9",
           "Zg===",
           "=Zg=",
           "Zg=a",
           "Z===",
           "====",
           "Zm9v\n",
           " Zm9v",
           "Zm 9v",
           "Zm9-",
           "Zm9_",
           "Zm9v====",
           "Zh==",  // unused bits set: would read as "f" like "Zg=="
           "Zm9=",  // likewise for "fo"
           "Zg==Zg==",
       }) {
    EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
  }
  // The explicit length keeps the NUL as the fourth character; otherwise this would be "Zm9"
  // again.
  EXPECT_EQ(Base64Decode(std::string("Zm9\0", 4)), std::nullopt);
}

}  // namespace
}  // namespace parlevox::testing
