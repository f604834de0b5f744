// One counted event or named parameter, and the ordered set of them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace parlevox {

struct ActivityItem {
  enum Kind : std::int32_t { kFlag = 1, kCounter = 2, kText = 3 };

  std::string name;  // the event code in decimal, or the parameter name (UTF-8)
  std::int32_t kind = kCounter;
  std::uint32_t count = 0;
  std::string value;  // the text of a text item (UTF-8)
};

// Items by name, compared bytewise; at most one item per name.
using TelemetryChunk = std::map<std::string, std::shared_ptr<ActivityItem>>;

}  // namespace parlevox
