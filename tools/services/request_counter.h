// Counts a service's requests, to answer the first N of them with an error
// (the --errors knob).
#pragma once

#include <atomic>
#include <cstdint>

namespace parlevox::services {

class FirstErrors {
 public:
  explicit FirstErrors(std::uint64_t count) : count_(count) {}
  // True for the first `count` calls.
  bool Take() { return count_ > 0 && taken_++ < count_; }

 private:
  const std::uint64_t count_;
  std::atomic<std::uint64_t> taken_{0};
};

}  // namespace parlevox::services
