// The install run mode, silent or with the wizard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/run_options.h"
#include "startup/run_services.h"

namespace parlevox {

// Records the update channel, then runs the installation. options.iid must
// already hold its default; arguments are the command line's, the program's
// path first.
std::uint32_t RunInstallMode(const RunOptions& options, const std::vector<std::string>& arguments,
                             const RunServices& services);

// "TempUpdateChannel" and, for the browser channel, the download facts.
void RecordUpdateChannel(const std::string& channel);

}  // namespace parlevox
