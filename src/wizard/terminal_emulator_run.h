// A wizard started from a file manager has a display but no terminal. When
// its window cannot be shown there, the program starts again in the
// desktop's terminal emulator, whose terminal shows the terminal face.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlevox {

// Set for the run started in the terminal emulator, which never starts
// another one (taken out of its environment, so its own children do not
// inherit it).
inline constexpr char kTerminalEmulatorRunVariable[] = "PARLEVOX_SETUP_IN_TERMINAL";

// When a display is named but the window system cannot be loaded (GTK is
// missing), neither standard input nor standard error is a terminal and this
// run was not started that way already: starts this program with the same options in the first terminal
// emulator found on PATH, and gives this run's exit code: 0 once the
// emulator has started (the installation's own result is the new run's), 1
// when none can be started (said in the run log and on stderr). nullopt
// otherwise: this run shows the installation itself. Call on the program's
// first thread, before it starts others.
std::optional<std::uint32_t> MoveWizardToTerminalEmulator(const std::vector<std::string>& options);

}  // namespace parlevox
