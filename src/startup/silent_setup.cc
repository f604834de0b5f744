#include "startup/silent_setup.h"

#include <cstdio>

#include "base/logging.h"
#include "installation/setup_manager.h"
#include "report/report_logger.h"
#include "system/localized_text.h"

namespace parlevox {

std::uint32_t SilentSetupRunner::RunSilent(const SetupParameters& parameters) {
  SetupManager manager(nullptr, parameters, /*silent=*/true);
  if (!manager.Start()) {
    LogLine("RunSetup: the setup manager's thread cannot be started");
    return 1;
  }
  const std::uint32_t result = manager.Wait().value_or(1);
  // Nobody watches a window here; whoever started the run reads its stderr.
  if (manager.HandOffFailed()) std::fprintf(stderr, "%s\n", LocalizedText(kApplicationNotStartedText).c_str());
  if (const std::optional<FailureCause> cause = manager.failure_cause()) {
    ReportFailedInstallation(*cause);
    // In the log's own words, for a script or a help desk to read.
    std::fprintf(stderr, "ParlevoxSetup: installation failed: %s\n", DescribeFailure(*cause).c_str());
  }
  return result;
}

}  // namespace parlevox
