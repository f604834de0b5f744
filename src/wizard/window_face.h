// The wizard's window belongs to the window system's part of the program
// (see platform/window_system.h), which registers how to run it as it loads.
#pragma once

#include <cstdint>

#include "installation/setup_types.h"

namespace parlevox {

// Shows the installation in the window until it ends; the setup manager's result.
using WindowFace = std::uint32_t (*)(const SetupParameters& parameters);
void RegisterWindowFace(WindowFace face);

}  // namespace parlevox
