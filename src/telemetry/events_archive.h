// The events file's format: a Boost.Serialization text archive holding one
// chunk (class version 0) as the list of its items, each item (class version
// 0) as its name, kind, count and value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "telemetry/activity_item.h"

namespace parlevox {

// What a readable events file may hold; the program's own files stay far below.
inline constexpr std::size_t kMaxEventsFileSize = 256 * 1024;
inline constexpr std::size_t kMaxEventsFileItems = 10000;

// The archive text of the items in name order; null entries are left out.
std::string WriteEventsArchive(const TelemetryChunk& chunk);

// The items of an archive text, a later item replacing an earlier one of the
// same name. False, with *chunk unchanged, when the text is not such an
// archive, claims more than the limits allow or holds a name or text that is
// not UTF-8. Never throws.
bool ReadEventsArchive(std::string_view text, TelemetryChunk* chunk);

}  // namespace parlevox
