#include "startup/run_setup.h"

#include "diagnostics/main_logger.h"

namespace parlevox {

std::uint32_t RunSetup(const std::vector<std::string>& arguments, bool* no_send_telemetry) {
  *no_send_telemetry = false;
  if (arguments.size() <= 1) return 0;
  LogLine("RunSetup: run modes are not built yet; options ignored, failing the run");
  return 1;
}

}  // namespace parlevox
