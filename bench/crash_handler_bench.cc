// What the crash handlers cost: installing them at start-up (it reads the
// program's version from its file and prepares the dump's name), and
// capturing and writing one minidump of this thread, as the handler does
// after a crash.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <ucontext.h>

#include <memory>
#include <string>

#include "crash/crash_handler.h"
#include "crash/minidump_writer.h"
#include "platform/crash_snapshot.h"
#include "support/temp_home.h"

namespace parlevox {
namespace {

std::string dump_path;

void BM_InstallCrashHandlers(benchmark::State& state) {
  for (auto _ : state) InstallCrashHandlers();
}
BENCHMARK(BM_InstallCrashHandlers)->Unit(benchmark::kMillisecond);

void BM_CaptureAndWriteMinidump(benchmark::State& state) {
  auto snapshot = std::make_unique<CrashSnapshot>();
  PrepareCrashSnapshot(snapshot.get());
  ucontext_t context{};
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    ::getcontext(&context);
    CaptureCrashSnapshot(CrashSignal{SIGSEGV, 1, 0, 1, &context}, snapshot.get());
    CrashFile file;
    file.Create(dump_path.c_str());
    benchmark::DoNotOptimize(WriteMinidump(*snapshot, &file));
    bytes += file.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["modules"] = static_cast<double>(snapshot->module_count);
}
BENCHMARK(BM_CaptureAndWriteMinidump)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlevox

int main(int argc, char** argv) {
  const parlevox::testing::TempHome home;
  parlevox::dump_path = home.tmp_dir() + "/bench.dmp";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
