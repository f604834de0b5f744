/*
 * Compares names letter by letter in lower case, so that "ETag" and "etag" are one key in the
 * header map.
 */
#include "network/http_response.h"

#include <algorithm>

#include "base/text.h"

namespace parlevox {
bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiToLower(x) < AsciiToLower(y); });
}

}  // namespace parlevox
