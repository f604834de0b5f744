// Sealing and opening a sign-in token, key file read included, in a temporary
// HOME so that the real user's key is never touched.
#include <benchmark/benchmark.h>

#include <string>

#include "handoff/token_protection.h"
#include "support/temp_home.h"
#include "system/settings.h"

namespace parlevox {
namespace {

// About the size of a signed access token.
const std::string kToken(1024, 't');

void UseEntropy() {
  Settings settings = Settings::Defaults();
  settings.protection_entropy = "0123456789abcdefABCDEF0123456789";
  SetSettingsForTesting(settings);
}

void BM_ProtectToken(benchmark::State& state) {
  testing::TempHome home;
  UseEntropy();
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(ProtectToken(kToken, &error));
  if (!error.empty()) state.SkipWithError(error.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kToken.size()));
}
BENCHMARK(BM_ProtectToken);

void BM_UnprotectToken(benchmark::State& state) {
  testing::TempHome home;
  UseEntropy();
  std::string error;
  const std::string text = ProtectToken(kToken, &error);
  for (auto _ : state) benchmark::DoNotOptimize(UnprotectToken(text, &error));
  if (UnprotectToken(text, &error) != kToken) state.SkipWithError("the token did not open");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kToken.size()));
}
BENCHMARK(BM_UnprotectToken);

}  // namespace
}  // namespace parlevox

BENCHMARK_MAIN();
