// A message box's question asked on the terminal, for a session without a
// display.
#pragma once

#include <optional>
#include <string>
#include <utility>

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

// When standard input is a terminal: writes the question and the user name's
// label (with the offered name, which an empty line takes) to stderr, reads
// the name, then the password with the terminal's echo off. The name and the
// password; nullopt at end of input, for an empty name with none offered, and
// when standard input is not a terminal (nothing written then).
std::optional<std::pair<std::string, std::string>> AskLoginOnTerminal(const std::string& question,
                                                                      const std::string& user_label,
                                                                      const std::string& password_label,
                                                                      const std::string& offered_user);

}  // namespace parlevox
