// Finding and reading the stamped install information in a program-sized buffer.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "handoff/embedded_install_info.h"

namespace parlevox {
namespace {

constexpr std::size_t kProgramSize = 6u * 1024u * 1024u;

// Program-like filler: deterministic pseudo-random bytes.
std::string Filler(std::size_t size) {
  std::mt19937 random(20240611);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string StampedBlock() {
  const std::string payload = R"({"key":"4f1c2a9e7b","yuid":"1234567891700000000","date":"2024-06-11","src":"bench",)"
                              R"("open_url_after_install":"https://parlevox.zelvan.example/welcome?from=setup"})";
  return InstallInfoStartMarker() + payload + std::string(kInstallInfoRegionSize - payload.size(), '\0') +
         InstallInfoEndMarker();
}

// The block where the stamping service puts it: after the program's bytes.
std::string BlockAtTheEnd() {
  const std::string block = StampedBlock();
  return Filler(kProgramSize - block.size()) + block;
}

// The worst case for a search from the end: the block is first.
std::string BlockAtTheStart() {
  const std::string block = StampedBlock();
  return block + Filler(kProgramSize - block.size());
}

void BM_ParseEmbeddedInstallInfo(benchmark::State& state, std::string (*make)(), bool expect_found) {
  const std::string bytes = make();
  EmbeddedInstallInfo info;
  for (auto _ : state) {
    if (ParseEmbeddedInstallInfo(bytes, &info) != expect_found) {
      state.SkipWithError("unexpected parse result");
      break;
    }
    benchmark::DoNotOptimize(info);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(BM_ParseEmbeddedInstallInfo, block_at_end, &BlockAtTheEnd, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseEmbeddedInstallInfo, block_at_start, &BlockAtTheStart, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(
    BM_ParseEmbeddedInstallInfo, no_block, +[] { return Filler(kProgramSize); }, false)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace parlevox

BENCHMARK_MAIN();
