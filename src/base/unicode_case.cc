#include "base/unicode_case.h"

#include <array>

#include "base/text.h"

namespace parlevox {
namespace {

// How a range of capitals maps to lower case: by a fixed offset, or as
// alternating pairs where the capital sits on the even (or odd) code point.
enum class Mapping { kOffset, kEvenCapital, kOddCapital };

struct CaseRange {
  char32_t first;
  char32_t last;
  Mapping mapping;
  int offset;
};

constexpr std::array<CaseRange, 38> kRanges = {{
    {0x0041, 0x005A, Mapping::kOffset, 0x20},          // A-Z
    {0x00C0, 0x00D6, Mapping::kOffset, 0x20},          // Latin-1 capitals before the multiplication sign
    {0x00D8, 0x00DE, Mapping::kOffset, 0x20},          // ... and after it
    {0x0100, 0x012F, Mapping::kEvenCapital, 0},        // Latin Extended-A
    {0x0130, 0x0130, Mapping::kOffset, 0x69 - 0x130},  // capital I with dot above -> i
    {0x0132, 0x0137, Mapping::kEvenCapital, 0},
    {0x0139, 0x0148, Mapping::kOddCapital, 0},
    {0x014A, 0x0177, Mapping::kEvenCapital, 0},
    {0x0178, 0x0178, Mapping::kOffset, 0xFF - 0x178},  // Y with diaeresis
    {0x0179, 0x017E, Mapping::kOddCapital, 0},
    {0x0181, 0x0181, Mapping::kOffset, 0x253 - 0x181},  // Latin Extended-B, the common letters
    {0x0186, 0x0186, Mapping::kOffset, 0x254 - 0x186},
    {0x018F, 0x018F, Mapping::kOffset, 0x259 - 0x18F},  // schwa (Azerbaijani)
    {0x01CD, 0x01DC, Mapping::kOddCapital, 0},
    {0x01DE, 0x01EF, Mapping::kEvenCapital, 0},
    {0x01F8, 0x021F, Mapping::kEvenCapital, 0},
    {0x0222, 0x0233, Mapping::kEvenCapital, 0},
    {0x0386, 0x0386, Mapping::kOffset, 0x26},  // Greek tonos capitals
    {0x0388, 0x038A, Mapping::kOffset, 0x25},
    {0x038C, 0x038C, Mapping::kOffset, 0x40},
    {0x038E, 0x038F, Mapping::kOffset, 0x3F},
    {0x0391, 0x03A1, Mapping::kOffset, 0x20},  // Greek capitals (U+03A2 is unassigned)
    {0x03A3, 0x03AB, Mapping::kOffset, 0x20},
    {0x03D8, 0x03EF, Mapping::kEvenCapital, 0},  // archaic Greek and Coptic pairs
    {0x03F4, 0x03F4, Mapping::kOffset, 0x3B8 - 0x3F4},
    {0x03F7, 0x03F7, Mapping::kOddCapital, 0},
    {0x03FA, 0x03FA, Mapping::kEvenCapital, 0},
    {0x0400, 0x040F, Mapping::kOffset, 0x50},  // Cyrillic capitals with marks
    {0x0410, 0x042F, Mapping::kOffset, 0x20},  // basic Cyrillic capitals
    {0x0460, 0x0481, Mapping::kEvenCapital, 0},
    {0x048A, 0x04BF, Mapping::kEvenCapital, 0},
    {0x04C0, 0x04C0, Mapping::kOffset, 0x0F},  // palochka
    {0x04C1, 0x04CE, Mapping::kOddCapital, 0},
    {0x04D0, 0x052F, Mapping::kEvenCapital, 0},
    {0x0531, 0x0556, Mapping::kOffset, 0x30},    // Armenian
    {0x1E00, 0x1E95, Mapping::kEvenCapital, 0},  // Latin Extended Additional (Vietnamese...)
    {0x1EA0, 0x1EFF, Mapping::kEvenCapital, 0},
    {0xFF21, 0xFF3A, Mapping::kOffset, 0x20},  // fullwidth A-Z
}};

}  // namespace

char32_t ToLowerCodePoint(char32_t code_point) {
  for (const CaseRange& range : kRanges) {
    if (code_point < range.first) break;  // the table is sorted
    if (code_point > range.last) continue;
    switch (range.mapping) {
      case Mapping::kOffset:
        return static_cast<char32_t>(static_cast<int>(code_point) + range.offset);
      case Mapping::kEvenCapital:
        return code_point % 2 == 0 ? code_point + 1 : code_point;
      case Mapping::kOddCapital:
        return code_point % 2 == 1 ? code_point + 1 : code_point;
    }
  }
  return code_point;
}

std::string FoldToLowerUtf8(std::string_view text) { return MapUtf8(text, "?", ToLowerCodePoint); }

}  // namespace parlevox
