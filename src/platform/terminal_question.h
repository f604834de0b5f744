// A message box's question asked on the terminal, for a session without a
// display.
#pragma once

#include <optional>

#include "platform/message_box.h"

namespace parlevox {

// When standard input is a terminal: writes the choice (after the caller has
// shown the text) to stderr and reads the answer from standard input, "y",
// "yes", "n" or "no" in any case. An empty line gives the box's default
// button, end of input DefaultAnswer(buttons), and three answers that are
// none of these DefaultAnswer(buttons) too. An OK box waits for one line.
// nullopt, with nothing written, when standard input is not a terminal. Does
// not log.
std::optional<MessageBoxAnswer> AskOnTerminal(MessageBoxButtons buttons);

}  // namespace parlevox
