// zelvan-reg: reads and changes the registry store from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "system/registry_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string out;
  std::string error;
  const int exit_code = parlevox::RunRegistryTool(arguments, &out, &error);
  std::cout << out << std::flush;
  if (exit_code != 0) std::cerr << error << std::endl;
  return exit_code;
}
