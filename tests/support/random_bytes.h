// Pseudo-random test data that is the same on every run for the same seed.
#pragma once

#include <cstddef>
#include <string>

namespace parlevox::testing {

std::string RandomBytes(std::size_t size, unsigned seed);

}  // namespace parlevox::testing
