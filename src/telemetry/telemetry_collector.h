// The run's counted events and text parameters, kept in memory until the end
// of the run. Safe to use from any thread.
#pragma once

#include <mutex>
#include <string>

#include "telemetry/activity_item.h"

namespace parlevox {

class TelemetryCollector {
 public:
  // The process-wide collector, created on first use.
  static TelemetryCollector& Instance();
  // Makes Instance() return the given collector (null: the process-wide one
  // again); for tests, while nothing else counts.
  static void SetInstanceForTesting(TelemetryCollector* collector);

  TelemetryCollector() = default;
  TelemetryCollector(const TelemetryCollector&) = delete;
  TelemetryCollector& operator=(const TelemetryCollector&) = delete;

  // Adds one occurrence to the item named by the code (created as a counter);
  // a count of 2^32 - 1 stays there.
  void Count(int code);
  // Sets the text of the named item (created as a text item).
  void SetParameter(const std::string& name, const std::string& value);
  // A deep copy of the items, safe to read while others keep counting.
  TelemetryChunk Items() const;
  void Clear();
  bool IsEmpty() const;

  // Adds stored items with MergeEvents: counters add up, the collector's own
  // texts and flags win.
  void Merge(const TelemetryChunk& items);
  // Adds the items to the events file (GetEventsFilePath) and empties the
  // collector, whether or not they could be stored; in the same step takes
  // out of the file what LoadEvents gave (taken_out, see ReplaceEvents).
  // Nothing when both are empty; never throws.
  void Store(const TelemetryChunk& taken_out = {});

 private:
  mutable std::mutex lock_;
  TelemetryChunk items_;
};

// Counts one occurrence of a tracker event.
void CountEvent(int code);
// Sets a named text parameter of the tracker request; failures have no effect.
void SetEventParameter(const std::string& name, const std::string& value);

}  // namespace parlevox
