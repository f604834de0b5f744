#include "base/json_depth.h"

#include <gtest/gtest.h>

namespace parlevox::testing {
namespace {

TEST(JsonDepthTest, CountsOnlyBracketsOutsideStrings) {
  const struct {
    std::string text;
    std::size_t max_depth;
    bool within;
  } cases[] = {
      {"", 0, true},
      {"\"text\"", 0, true},
      {"{}", 0, false},
      {"{}", 1, true},
      {R"({"a":[1,{"b":[]}]})", 3, false},
      {R"({"a":[1,{"b":[]}]})", 4, true},
      {R"([[]] [[]])", 2, true},  // siblings do not add up
      {R"({"a":"[[[[{{{{"})", 1, true},
      {R"({"a":"\"[[[["})", 1, true},  // an escaped quote does not end the string
      {R"({"a":"\\"}[[)", 1, false},   // an escaped backslash does
      {"]]]]}}}[", 1, true},           // stray closers are not credit
      {std::string(100000, '['), 32, false},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonNestingAtMost(c.text, c.max_depth), c.within) << c.text;
}

}  // namespace
}  // namespace parlevox::testing
