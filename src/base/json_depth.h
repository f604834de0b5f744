// A guard for recursive JSON readers (Boost.PropertyTree recurses once per
// nesting level and has no limit of its own).
#pragma once

#include <cstddef>
#include <string_view>

namespace parlevox {

// Whether no array or object in the text is nested deeper than max_depth,
// brackets inside strings not counted. Does not check that the text is JSON.
bool JsonNestingAtMost(std::string_view text, std::size_t max_depth);

}  // namespace parlevox
