/*
 * Checks how an organization's name is cut into words at separators, and that a name matches only
 * when one whole word equals the wanted one after case folding.
 */
#include "tls/organization_match.h"

#include <gtest/gtest.h>

namespace parlevox {
namespace {

TEST(OrganizationMatch, SplitsAtBlankCommaHyphenQuoteAndApostrophe) {
  EXPECT_EQ(SplitOrganizationWords("a b,c-d\"e'f"), (std::vector<std::string_view>{"a", "b", "c", "d", "e", "f"}));
  // Separators in a row or at either end produce no empty words.
  EXPECT_EQ(SplitOrganizationWords(",, -x--"), (std::vector<std::string_view>{"x"}));
  EXPECT_EQ(SplitOrganizationWords("a.b\tc;d"), (std::vector<std::string_view>{"a.b\tc;d"}));
  EXPECT_TRUE(SplitOrganizationWords("").empty());
}

TEST(OrganizationMatch, OneWordMustBeTheTokenAfterFolding) {
  const struct {
    const char* organization;
    bool matches;
  } cases[] = {
      {"ZELVAN LLC", true},
      {"Zelvan", true},
      {"\"ZELVAN\", Ltd.", true},
      {"OOO 'Zelvan'", true},
      {"ООО \"ZELVAN\"", true},
      {"Zelvan-Tech", true},
      {",,,zelvan,,,", true},
      {"ZelvanCorp", false},   // glued to another word
      {"Zelvan.Corp", false},  // a full stop does not separate
      {"ZELVANS", false},
      {"Zelvan\tLLC", false},  // nor does a tab
      {"ZΕLVAN", false},       // Greek capital epsilon
      {"Zelvan\xFF", false},   // becomes "zelvan?"
      {"", false},
  };
  // The wanted word is passed in lower case; the upper and mixed case is in the organization
  // names, so the folding is tested on that side.
  for (const auto& c : cases) EXPECT_EQ(OrganizationHasWord(c.organization, "zelvan"), c.matches) << c.organization;
}

}  // namespace
}  // namespace parlevox
