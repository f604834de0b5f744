/*
 * Takes the low byte of successive generator outputs, so a shorter string is a prefix of a longer
 * one with the same seed.
 */
#include "support/random_bytes.h"

#include <random>

namespace parlevox::testing {

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

}  // namespace parlevox::testing
