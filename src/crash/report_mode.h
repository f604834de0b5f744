// Whether this process is the report process; a crash there offers no report.
#pragma once

namespace parlevox {

void MarkReportMode();
bool IsReportMode();

}  // namespace parlevox
