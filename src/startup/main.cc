/*
 * Passes argv, program path included, to RunEntry and returns its exit code.
 */
#include <string>
#include <vector>

#include "startup/entry.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  return parlevox::RunEntry(arguments, parlevox::SystemWindowsVersionSource());
}
