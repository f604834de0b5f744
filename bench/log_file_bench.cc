// Lines per second through the run log, from one thread and from four sharing
// one logger, with the files in a temporary folder; and past the size limit
// while another holder keeps the rotation lock, where no line may wait for it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "log/log_file.h"
#include "platform/file_lock.h"
#include "support/temp_home.h"

namespace parlevox {
namespace {

std::unique_ptr<Logger> shared_logger;
std::string folder;

// The shape of the program's usual line: an operation and bracketed values.
void WriteTypicalLine(Logger& logger, std::int64_t number) {
  logger.Write("HttpSession::Download: received [%lld] of [%lld] bytes from [%s]", static_cast<long long>(number),
               536870912LL, "https://download.parlevox.zelvan.example/parlevox/ParlevoxInstaller.exe");
}

void BM_LoggerWrite(benchmark::State& state) {
  Logger& logger = *shared_logger;
  std::int64_t number = 0;
  for (auto _ : state) WriteTypicalLine(logger, ++number);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerWrite)->Threads(1)->Threads(4)->UseRealTime();

void BM_LoggerWritePastTheLimitWhileTheRotationLockIsHeld(benchmark::State& state) {
  // A limit of one byte: every line finds the file over it and tries to rotate.
  Logger logger(folder + "/bench-locked", 1);
  logger.Write("first line");
  FileLock holder;
  if (!holder.TryAcquire(logger.file_names().front() + ".lock")) {
    state.SkipWithError("the rotation lock cannot be taken");
    return;
  }
  std::int64_t number = 0;
  for (auto _ : state) WriteTypicalLine(logger, ++number);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerWritePastTheLimitWhileTheRotationLockIsHeld)->UseRealTime();

}  // namespace
}  // namespace parlevox

int main(int argc, char** argv) {
  // Sets HOME, the XDG folders and TMPDIR to a fresh folder removed at the end.
  const parlevox::testing::TempHome home;
  parlevox::folder = home.tmp_dir();
  parlevox::shared_logger = std::make_unique<parlevox::Logger>(parlevox::folder + "/bench-run");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  parlevox::shared_logger.reset();
  return 0;
}
