// Runs RunSetup with this build's pieces, then prints the counted events as
// "name=count" lines and exits with RunSetup's result. A stamped copy of it
// shows what a run of the program counts. With RUN_SETUP_PROBE_ABORT=1 it
// aborts after RunSetup instead, to show the crash handlers RunSetup installed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup/run_setup.h"
#include "telemetry/telemetry_collector.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  bool no_send = false;
  const std::uint32_t result = parlevox::RunSetup(arguments, &no_send);
  const char* abort_after = std::getenv("RUN_SETUP_PROBE_ABORT");
  if (abort_after != nullptr && std::string(abort_after) == "1") std::abort();
  for (const auto& [name, item] : parlevox::TelemetryCollector::Instance().Items()) {
    std::printf("%s=%u\n", name.c_str(), item->count);
  }
  std::printf("nosend=%d\n", no_send ? 1 : 0);
  return static_cast<int>(result);
}
