/*
 * Unregisters the collector in the destructor body, which runs before the member itself is
 * destroyed.
 */
#include "support/scoped_telemetry_collector.h"

namespace parlevox::testing {

ScopedTelemetryCollector::~ScopedTelemetryCollector() { TelemetryCollector::SetInstanceForTesting(nullptr); }

}  // namespace parlevox::testing
