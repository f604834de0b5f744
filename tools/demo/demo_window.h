// The demo application's small window.
#pragma once

#include <string>

namespace parlevox::demo {

// Shows the message in a window with a Close button until it is closed; does
// nothing without a display.
void ShowStatusWindow(const std::string& message);

}  // namespace parlevox::demo
