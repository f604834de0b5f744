// ZelvanParlevox: the demo product of the maker's local services, both its
// installer (started with "-install ...", as ParlevoxSetup starts the product
// installer) and the installed application (every other start).
#include <string>
#include <vector>

#include "demo/demo_application.h"
#include "demo/demo_installer.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && arguments.front() == "-install") return parlevox::demo::RunInstaller(arguments);
  return parlevox::demo::RunApplication(arguments);
}
