// Timing helpers shared by the plain comparison programs (download_compare,
// upload_compare): medians, result rows and timed runs of the curl tool
// against the test PKI's root.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The client's name, each round's time, the median and the throughput.
inline void PrintRow(const char* client, const std::vector<double>& times, double mebibytes) {
  const double median = Median(times);
  std::printf("%-28s", client);
  for (double seconds : times) std::printf(" %7.3f s", seconds);
  std::printf("   median %7.3f s   %8.1f MiB/s\n", median, mebibytes / median);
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

}  // namespace parlevox::bench
