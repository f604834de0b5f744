/*
 * Keeps one process-wide atomic flag that starts false and is only ever set.
 */
#include "crash/report_mode.h"

#include <atomic>

namespace parlevox {
namespace {

std::atomic<bool> report_mode{false};

}  // namespace

void MarkReportMode() { report_mode = true; }

bool IsReportMode() { return report_mode; }

}  // namespace parlevox
