// The command line of zelvan-services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlevox::services {

// The first requests of a service that are answered 500.
struct ErrorKnob {
  std::uint64_t distribution = 0;
  std::uint64_t tracker = 0;
  std::uint64_t log_server = 0;
  std::uint64_t token = 0;
};

struct ServicesOptions {
  std::string state_folder;                      // --state DIR (required)
  std::uint16_t port = 0;                        // --port N; 0 takes a free port
  std::string program;                           // --program PATH: the ParlevoxSetup to stamp
  std::string product;                           // --product PATH: the demo product to sign
  std::optional<int> auto_confirm;               // --auto-confirm SECONDS
  std::optional<std::uint64_t> cut_after_bytes;  // --cut-after BYTES, once
  std::uint64_t bytes_per_second = 0;            // --rate BYTES_PER_SECOND
  bool ignore_range = false;                     // --ignore-range
  ErrorKnob errors;                              // --errors SERVICE=N (repeatable)
};

inline constexpr char kServicesUsage[] =
    "usage: zelvan-services --state DIR [--port N] [--program PATH] [--product PATH]\n"
    "                       [--auto-confirm SECONDS] [--cut-after BYTES] [--rate BYTES_PER_SECOND]\n"
    "                       [--ignore-range] [--errors distribution|tracker|log|token=N]...\n";

// False with *error set to a one-line reason when the command line is not valid.
bool ParseServicesOptions(const std::vector<std::string>& arguments, ServicesOptions* options, std::string* error);

}  // namespace parlevox::services
