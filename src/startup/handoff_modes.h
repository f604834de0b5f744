// The two run modes that hand the user over to the installed application.
#pragma once

#include <cstdint>

#include "startup/run_options.h"
#include "startup/run_services.h"

namespace parlevox {

// After an installation: signs the user in with the stamped code when needed
// ("ALState" records the exchange's outcome once the application has the
// token, 0 until then), copies the stamped fields into the registry, starts
// the application and opens the stamped page. 0 when the application was
// started, 1 when its path is not known. An application that cannot be
// started throws LauncherException, which ends the mode.
std::uint32_t RunPostInstallMode(const RunOptions& options, const RunServices& services);

// Hands the token to the application (with -exit). 0 started, 1 path
// unknown; LauncherException when it cannot be started.
std::uint32_t RunTokenHandoverMode(const RunOptions& options, const RunServices& services);

}  // namespace parlevox
