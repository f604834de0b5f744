// Helpers of the timed comparison programs: medians of a few rounds, printed
// with their throughput.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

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

// Runs a comparison; an exception becomes "program: reason" on stderr and exit code 1.
inline int RunComparison(const char* program, int (*run)()) {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
}

}  // namespace parlevox::bench
