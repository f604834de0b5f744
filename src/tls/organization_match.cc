/*
 * Cuts an organisation name into words and compares them whole, so that the token inside a longer
 * word does not count.
 */
#include "tls/organization_match.h"

#include "base/unicode_case.h"

namespace parlevox {

std::vector<std::string_view> SplitOrganizationWords(std::string_view text) {
  static constexpr std::string_view kSeparators = " ,-\"'";
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(kSeparators, start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) words.push_back(text.substr(start, stop - start));
    // Skips one separator; a second in a row gives stop == start and no word, so "a, b" yields "a"
    // and "b".
    start = stop + 1;
  }
  return words;
}

bool OrganizationHasWord(std::string_view organization, std::string_view token) {
  const std::string folded = FoldToLowerUtf8(organization);
  // The words are views into folded, which must outlive this loop.
  for (const std::string_view word : SplitOrganizationWords(folded)) {
    if (word == token) return true;
  }
  return false;
}

}  // namespace parlevox
