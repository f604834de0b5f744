// Readable texts for operating-system error codes.
#pragma once

#include <string>

namespace parlevox {

// The system's message for the errno value, then " (Error # N = 0xNNNNNNNN)";
// "Error # N (0xNNNNNNNN)" when the system has no message for it.
std::string SystemErrorText(int code);

}  // namespace parlevox
