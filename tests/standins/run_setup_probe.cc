// Runs RunSetup with this build's pieces, then prints the counted events as
// "name=count" lines and exits with RunSetup's result. A stamped copy of it
// shows what a run of the program counts. With RUN_SETUP_PROBE_ABORT=1 it
// aborts after RunSetup instead, to show the crash handlers RunSetup installed.
// With RUN_SETUP_PROBE_NO_PAUSE=1 the sign-in's pauses between polls take no
// time; it prints "pauses=N" with their count and their total in
// milliseconds ("pause_ms=T").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup/run_services.h"
#include "startup/run_setup.h"
#include "startup/system_code_exchanger.h"
#include "telemetry/telemetry_collector.h"

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  parlevox::RunServices services = parlevox::DefaultRunServices();
  int pauses = 0;
  std::chrono::milliseconds paused{0};
  parlevox::SystemCodeExchanger counting_exchanger([&](std::chrono::milliseconds pause) {
    ++pauses;
    paused += pause;
  });
  const bool no_pause = IsSet("RUN_SETUP_PROBE_NO_PAUSE");
  if (no_pause) services.exchange = &counting_exchanger;
  bool no_send = false;
  const std::uint32_t result = parlevox::RunSetup(arguments, &no_send, services);
  if (IsSet("RUN_SETUP_PROBE_ABORT")) std::abort();
  for (const auto& [name, item] : parlevox::TelemetryCollector::Instance().Items()) {
    std::printf("%s=%u\n", name.c_str(), item->count);
  }
  std::printf("nosend=%d\n", no_send ? 1 : 0);
  if (no_pause) std::printf("pauses=%d\npause_ms=%lld\n", pauses, static_cast<long long>(paused.count()));
  return static_cast<int>(result);
}
