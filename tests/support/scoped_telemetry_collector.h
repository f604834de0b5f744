// A fresh telemetry collector that TelemetryCollector::Instance() returns for
// the life of the object; the process-wide one comes back afterwards.
//
//   ScopedTelemetryCollector telemetry_;
//   ... telemetry_.collector().Items() ...
#pragma once

#include "telemetry/telemetry_collector.h"

namespace parlevox::testing {

class ScopedTelemetryCollector {
 public:
  ScopedTelemetryCollector() { TelemetryCollector::SetInstanceForTesting(&collector_); }
  ScopedTelemetryCollector(const ScopedTelemetryCollector&) = delete;
  ScopedTelemetryCollector& operator=(const ScopedTelemetryCollector&) = delete;
  ~ScopedTelemetryCollector();

  TelemetryCollector& collector() { return collector_; }

 private:
  TelemetryCollector collector_;
};

}  // namespace parlevox::testing
