// A port of 127.0.0.1 on which nothing listens (at the time of the call):
// for a server the test starts there, or for a connection that is refused.
#pragma once

#include <cstdint>

namespace parlevox::testing {

// Throws std::runtime_error when no port can be had.
std::uint16_t UnusedLoopbackPort();

}  // namespace parlevox::testing
