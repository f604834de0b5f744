// Timing helpers shared by the plain comparison programs: medians, result
// rows, timed runs of the curl tool against the test PKI's root, and the main
// that turns a failure into one line and exit code 1.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/test_pki.h"

namespace parlevox::bench {

inline double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// "label   t1 t2 t3   median M s   R MiB/s" for rounds over the given bytes.
inline void PrintRow(const char* label, const std::vector<double>& times, std::uint64_t bytes) {
  const double median = Median(times);
  std::printf("%-28s", label);
  for (double seconds : times) std::printf(" %7.3f s", seconds);
  std::printf("   median %7.3f s   %8.1f MiB/s\n", median, static_cast<double>(bytes) / (1024.0 * 1024.0) / median);
}

// Runs curl (no ~/.curlrc, body to /dev/null, the test root trusted) with the
// arguments; its time. Throws when curl fails or its -w output is not expected.
inline double TimedCurl(const std::vector<std::string>& arguments, const std::string& expected) {
  std::vector<std::string> command = {
      "/usr/bin/curl", "-q", "-s", "-S", "-o", "/dev/null", "--cacert", testing::GetTestPki().CertificatePath("root")};
  command.insert(command.end(), arguments.begin(), arguments.end());
  testing::ProcessOptions options;
  options.timeout_seconds = 600;
  const auto start = std::chrono::steady_clock::now();
  const testing::ProcessResult result = testing::RunProcess(command, options);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (result.exit_code != 0 || result.out != expected) {
    throw std::runtime_error("curl failed [exit " + std::to_string(result.exit_code) + "] [" + result.out + "] [" +
                             result.err + "]");
  }
  return seconds;
}

// Runs a comparison; an exception becomes "program: reason" on stderr and exit code 1.
inline int RunComparison(const char* program, const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
}

}  // namespace parlevox::bench
