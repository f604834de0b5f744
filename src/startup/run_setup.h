// Chooses and runs the run mode from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/run_services.h"

namespace parlevox {

// arguments is the whole argument list, the program path first. Sets
// *no_send_telemetry when the run's events must be kept instead of sent.
// Returns the process exit code; never throws.
std::uint32_t RunSetup(const std::vector<std::string>& arguments, bool* no_send_telemetry, const RunServices& services);
std::uint32_t RunSetup(const std::vector<std::string>& arguments, bool* no_send_telemetry);

}  // namespace parlevox
