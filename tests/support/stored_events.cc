/*
 * Renders telemetry events as one line of space-separated name=value pairs, in the chunk's own
 * iteration order. An unreadable archive gives a fixed marker, while an empty chunk gives an empty
 * string.
 */
#include "support/stored_events.h"

#include "support/process_runner.h"
#include "telemetry/events_archive.h"

namespace parlevox::testing {

std::string DescribeEvents(const TelemetryChunk& chunk) {
  std::string text;
  for (const auto& [name, item] : chunk) {
    if (!text.empty()) text += " ";
    text += name + "=";
    // A counter at 3 prints as name=3; other items print their kind number, a colon and the value.
    text += item->kind == ActivityItem::kCounter ? std::to_string(item->count)
                                                 : std::to_string(item->kind) + ":" + item->value;
  }
  return text;
}

std::string DescribeEventsFile(const std::string& path) {
  TelemetryChunk chunk;
  if (!ReadEventsArchive(ReadFileText(path), &chunk)) return "<unreadable>";
  return DescribeEvents(chunk);
}

}  // namespace parlevox::testing
