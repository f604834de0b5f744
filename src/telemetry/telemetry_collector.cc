#include "telemetry/telemetry_collector.h"

#include "system/text.h"

namespace parlevox {
namespace {

activity_item& FindOrCreate(telemetry_chunk& items, const std::string& name, std::int32_t kind) {
  std::shared_ptr<activity_item>& item = items[name];
  if (!item) item = std::make_shared<activity_item>(activity_item{name, kind, 0, {}});
  return *item;
}

}  // namespace

TelemetryCollector& TelemetryCollector::Instance() {
  static TelemetryCollector collector;
  return collector;
}

void TelemetryCollector::Count(int code) {
  const std::string name = std::to_string(code);
  std::lock_guard guard(lock_);
  // An item of the same name is counted whatever its kind.
  ++FindOrCreate(items_, name, activity_item::kCounter).count;
}

void TelemetryCollector::SetParameter(const std::string& name, const std::string& value) {
  std::lock_guard guard(lock_);
  FindOrCreate(items_, name, activity_item::kText).value = value;
}

telemetry_chunk TelemetryCollector::Items() const {
  std::lock_guard guard(lock_);
  telemetry_chunk copy;
  for (const auto& [name, item] : items_) copy.emplace(name, std::make_shared<activity_item>(*item));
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

void CountEvent(int code) { TelemetryCollector::Instance().Count(code); }

void SetEventParameter(const std::string& name, const std::string& value) {
  try {
    TelemetryCollector::Instance().SetParameter(SanitizeUtf8(name), SanitizeUtf8(value));
  } catch (...) {
    // A parameter that cannot be stored is dropped; counting goes on.
  }
}

}  // namespace parlevox
