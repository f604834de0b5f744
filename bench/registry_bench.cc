// Registry value reads and writes against the file-backed store, in a
// temporary HOME so that the real user's store is never touched.
#include <benchmark/benchmark.h>

#include <string>

#include "support/temp_home.h"
#include "system/registry.h"

namespace parlevox {
namespace {

const std::string kKey = "Software\\Zelvan\\Parlevox.Bench";
const std::string kTargetPath = "/home/user/.local/share/Zelvan/Zelvan.Parlevox/Application/parlevox";

// A key holding a dozen values, like the product key after an installation.
void FillKey() {
  for (int i = 0; i < 12; ++i) {
    RegistryWriteString(RegistryRoot::kCurrentUser, kKey, "Value" + std::to_string(i), kTargetPath);
  }
  RegistryWriteString(RegistryRoot::kCurrentUser, kKey, "TargetPath", kTargetPath);
}

void BM_RegistryWriteString(benchmark::State& state) {
  FillKey();
  std::int64_t number = 0;
  for (auto _ : state) {
    RegistryWriteString(RegistryRoot::kCurrentUser, kKey, "LastRun", std::to_string(++number));
  }
  std::string stored;
  if (!RegistryReadString(RegistryRoot::kCurrentUser, kKey, "LastRun", &stored) || stored != std::to_string(number)) {
    state.SkipWithError("the last written value did not read back");
  }
  state.SetItemsProcessed(state.iterations());
}
// Each change replaces the key's file and syncs it: wall time, not CPU time, is the cost.
BENCHMARK(BM_RegistryWriteString)->UseRealTime();

void BM_RegistryReadString(benchmark::State& state) {
  FillKey();
  std::string text;
  for (auto _ : state) {
    if (!RegistryReadString(RegistryRoot::kCurrentUser, kKey, "TargetPath", &text)) {
      state.SkipWithError("TargetPath did not read");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryReadString)->UseRealTime();

void BM_RegistryReadStringMissingKey(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RegistryReadString(RegistryRoot::kCurrentUser, kKey + "\\Absent", "TargetPath", &text));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryReadStringMissingKey)->UseRealTime();

}  // namespace
}  // namespace parlevox

int main(int argc, char** argv) {
  // HOME, XDG_CONFIG_HOME (where the user's store lives), the machine store
  // folder and TMPDIR all point into a fresh folder removed at the end.
  const parlevox::testing::TempHome home;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
