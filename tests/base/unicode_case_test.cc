#include "base/unicode_case.h"

#include <gtest/gtest.h>

namespace parlevox {
namespace {

TEST(UnicodeCase, FoldsLettersOfEachScriptToLowerCase) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"ZELVAN LLC", "zelvan llc"},
      {"Mixed 123 !?", "mixed 123 !?"},
      {"ÀÉÎÕÜÇÑØÞ", "àéîõüçñøþ"},            // Latin-1
      {"×÷ßÿ", "×÷ßÿ"},                      // no capitals there
      {"ŁĄŻŹĆŃŚĘÓ ĞŞ Ÿ", "łążźćńśęó ğş ÿ"},  // Latin Extended-A
      {"ĲĹĽŊŒŴŶ", "ĳĺľŋœŵŷ"},
      {"ƏǍȘȚ", "əǎșț"},                          // common Latin Extended-B
      {"ΣΟΦΙΑ ΆΈΉΊΌΎΏ ΪΫ", "σοφια άέήίόύώ ϊϋ"},  // Greek
      {"ЗЕЛВАН ЁЇЄІЎЂ", "зелван ёїєіўђ"},        // Cyrillic
      {"ҐҒӘӨҮӀ", "ґғәөүӏ"},
      {"ԱՐՄ", "արմ"},                        // Armenian
      {"ẠẾỴ", "ạếỵ"},                        // Vietnamese
      {"ＺＥＬＶＡＮ", "ｚｅｌｖａｎ"},      // fullwidth
      {"İSTANBUL IĞDIR", "istanbul iğdir"},  // Turkish dotted capital I becomes i
      {"ısparta", "ısparta"},                // the dotless i is already lower case
      {"日本語 😀", "日本語 😀"},              // no case
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldToLowerUtf8(c.text), c.folded) << c.text;
}

TEST(UnicodeCase, EveryInvalidByteBecomesAQuestionMark) {
  const struct {
    std::string text;
    std::string folded;
  } cases[] = {
      {"A\xFF"
       "B",
       "a?b"},
      {"\xC3", "?"},  // truncated
      {"Z\xC3"
       "A",
       "z?a"},                       // lead byte followed by a non-continuation
      {"\xC0\xAF", "??"},            // overlong "/"
      {"\xED\xA0\x80", "???"},       // surrogate
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\x80\xBF", "??"},            // lone continuation bytes
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldToLowerUtf8(c.text), c.folded);
}

TEST(UnicodeCase, MapsSingleCodePoints) {
  EXPECT_EQ(ToLowerCodePoint(U'A'), U'a');
  EXPECT_EQ(ToLowerCodePoint(U'a'), U'a');
  EXPECT_EQ(ToLowerCodePoint(0x0130), U'i');
  EXPECT_EQ(ToLowerCodePoint(0x0131), 0x0131u);
  EXPECT_EQ(ToLowerCodePoint(0x03A2), 0x03A2u);  // unassigned gap among the Greek capitals
  EXPECT_EQ(ToLowerCodePoint(0x00D7), 0x00D7u);
  EXPECT_EQ(ToLowerCodePoint(0x10FFFF), 0x10FFFFu);
}

}  // namespace
}  // namespace parlevox
