// Percent encoding, redirect addresses and the masked command line for the log.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/command_line_text.h"
#include "base/percent_encode.h"
#include "system/localized_text.h"

namespace parlevox {
namespace {

// Carries a word and a blank before the address, and both a query and a fragment after the path,
// so the redirect benchmarks work on more than a bare URL.
const std::string kSupportLink =
    "info https://support.zelvan.example/support/parlevox-desktop/installation.html?lang=en#dont-install";
const std::string kAsciiAddress =
    "https://support.zelvan.example/support/parlevox-desktop/installation.html?lang=en&from=setup#dont-install";
// Cyrillic path and query: mostly high bytes, copied as they are.
const std::string kCyrillicAddress =
    "https://support.zelvan.example/\xd0\xbf\xd0\xbe\xd0\xbc\xd0\xbe\xd1\x89\xd1\x8c/"
    "\xd1\x83\xd1\x81\xd1\x82\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xba\xd0\xb0?q=\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb1"
    "\xd0\xba\xd0\xb0 \xd1\x81\xd0\xb5\xd1\x82\xd0\xb8";

void BM_PercentEncode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(PercentEncode(text));
  // Counts the input's bytes, not the length of the encoded result. A Cyrillic letter is two bytes
  // in UTF-8, so the first path part of the Cyrillic address, six letters long, adds 12.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_PercentEncode, ascii_url, kAsciiAddress);
BENCHMARK_CAPTURE(BM_PercentEncode, cyrillic_url, kCyrillicAddress);

void BM_BuildRedirectUrl(benchmark::State& state) {
  // Passes the host and the language itself, so the time can be set against the variant below,
  // which leaves both out.
  for (auto _ : state) benchmark::DoNotOptimize(BuildRedirectUrl(kSupportLink, "redirect.zelvan.example", "en"));
}
BENCHMARK(BM_BuildRedirectUrl);

// With the host from the settings and the process language, as the program calls it.
void BM_BuildRedirectUrlFromSettings(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildRedirectUrl(kSupportLink));
}
BENCHMARK(BM_BuildRedirectUrlFromSettings);

void BM_MaskRenderedCommandLine(benchmark::State& state) {
  // Built once, before the loop, so that only the masking and joining are timed. The value after
  // -settoken does not start with an option character and comes out as "XXX" in quotes; the -dstr
  // value is quoted for its blanks.
  const std::vector<std::string> arguments = {
      "/home/user/Downloads/ParlevoxSetup",
      "-startHarbor",
      "-silent",
      "-nodesktop",
      "-settoken",
      "y0_AgAAAABkZXZpY2UtdG9rZW4tZm9yLWJlbmNobWFya2luZy1vbmx5LW5vdC1hLXJlYWwtb25l",
      "-dstr",
      "distribution channel 7",
      "-iid",
      "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
      "-user_pid=4242",
  };
  for (auto _ : state) benchmark::DoNotOptimize(MaskTokenForLog(arguments));
}
BENCHMARK(BM_MaskRenderedCommandLine);

}  // namespace
}  // namespace parlevox

BENCHMARK_MAIN();
