/*
 * Tells whether standard input and standard error are connected to a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace parlevox {

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace parlevox
