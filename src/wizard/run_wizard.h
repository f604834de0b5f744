// The wizard installation's face: the window when a display can be opened,
// the terminal face otherwise.
#pragma once

#include <cstdint>

#include "installation/setup_types.h"

namespace parlevox {

// Shows the installation until it ends or the user closes it; the setup
// manager's result (0 success, 1 failure or closed). Call on the program's
// first thread.
std::uint32_t RunWizard(const SetupParameters& parameters);

}  // namespace parlevox
