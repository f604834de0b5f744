// A "Retry-After" header's value: a number of seconds, or an HTTP date.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>

namespace parlevox {

// The wait the value asks for, measured from now (a date in the past asks
// for none); nullopt when it is neither a whole number of seconds nor a date.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::time_t now);

}  // namespace parlevox
