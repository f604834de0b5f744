// Whether the program's standard streams are connected to a terminal.
#pragma once

namespace parlevox {

bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();

}  // namespace parlevox
