// Writes COUNT values named PREFIX0, PREFIX1, ... into KEY through the
// registry API: even ones as strings holding their name, odd ones as DWORDs
// holding their index. Usage: registry_writer hkcu|hklm KEY PREFIX COUNT
#include <cstdlib>
#include <iostream>
#include <string>

#include "system/registry.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: registry_writer hkcu|hklm KEY PREFIX COUNT\n";
    return 2;
  }
  const std::string root_name = argv[1];
  const parlevox::RegistryRoot root =
      root_name == "hklm" ? parlevox::RegistryRoot::kLocalMachine : parlevox::RegistryRoot::kCurrentUser;
  const std::string key = argv[2];
  const std::string prefix = argv[3];
  const long count = std::strtol(argv[4], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    if (i % 2 == 0) {
      parlevox::RegistryWriteString(root, key, name, name);
    } else {
      parlevox::RegistryWriteDword(root, key, name, static_cast<std::uint32_t>(i));
    }
  }
  return 0;
}
