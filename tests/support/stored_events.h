// The telemetry items of a test as one comparable line, and those of an events
// file read without the store's functions.
#pragma once

#include <string>

#include "telemetry/activity_item.h"

namespace parlevox::testing {

// "name=count" for counters, "name=kind:value" for the rest, in name order.
std::string DescribeEvents(const TelemetryChunk& chunk);

// DescribeEvents of the file's items; "<unreadable>" when it is missing or not
// an events archive.
std::string DescribeEventsFile(const std::string& path);

}  // namespace parlevox::testing
