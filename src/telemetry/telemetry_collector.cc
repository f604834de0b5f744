#include "telemetry/telemetry_collector.h"

#include <atomic>
#include <limits>

#include "base/text.h"
#include "telemetry/event_store.h"

namespace parlevox {
namespace {

ActivityItem& FindOrCreate(TelemetryChunk& items, const std::string& name, std::int32_t kind) {
  std::shared_ptr<ActivityItem>& item = items[name];
  if (!item) item = std::make_shared<ActivityItem>(ActivityItem{name, kind, 0, {}});
  return *item;
}

}  // namespace

namespace {
std::atomic<TelemetryCollector*> replacement{nullptr};
}  // namespace

TelemetryCollector& TelemetryCollector::Instance() {
  if (TelemetryCollector* collector = replacement.load()) return *collector;
  static TelemetryCollector collector;
  return collector;
}

void TelemetryCollector::SetInstanceForTesting(TelemetryCollector* collector) { replacement = collector; }

void TelemetryCollector::Count(int code) {
  const std::string name = std::to_string(code);
  std::lock_guard guard(lock_);
  // An item of the same name is counted whatever its kind; a full count
  // stays full, as a merge leaves it.
  std::uint32_t& count = FindOrCreate(items_, name, ActivityItem::kCounter).count;
  if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
}

void TelemetryCollector::SetParameter(const std::string& name, const std::string& value) {
  std::lock_guard guard(lock_);
  FindOrCreate(items_, name, ActivityItem::kText).value = value;
}

TelemetryChunk TelemetryCollector::Items() const {
  std::lock_guard guard(lock_);
  TelemetryChunk copy;
  for (const auto& [name, item] : items_) copy.emplace(name, std::make_shared<ActivityItem>(*item));
  return copy;
}

void TelemetryCollector::Clear() {
  std::lock_guard guard(lock_);
  items_.clear();
}

bool TelemetryCollector::IsEmpty() const {
  std::lock_guard guard(lock_);
  return items_.empty();
}

void TelemetryCollector::Merge(const TelemetryChunk& items) {
  std::lock_guard guard(lock_);
  MergeEvents(items, &items_);
}

void TelemetryCollector::Store(const TelemetryChunk& taken_out) {
  TelemetryChunk items;
  {
    std::lock_guard guard(lock_);
    items.swap(items_);
  }
  if (items.empty() && taken_out.empty()) return;
  try {
    ReplaceEvents(GetEventsFilePath(), taken_out, items);
  } catch (...) {
    // The items are lost; the run ends as it would have.
  }
}

void CountEvent(int code) { TelemetryCollector::Instance().Count(code); }

void SetEventParameter(const std::string& name, const std::string& value) {
  try {
    TelemetryCollector::Instance().SetParameter(SanitizeUtf8(name), SanitizeUtf8(value));
  } catch (...) {
    // A parameter that cannot be stored is dropped; counting goes on.
  }
}

}  // namespace parlevox
