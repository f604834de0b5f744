#include "network/retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "base/text.h"

namespace parlevox {

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::time_t now) {
  value = TrimWhitespace(value);
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // A number too large for the type still asks for a long wait.
    if (error == std::errc::result_out_of_range) return std::chrono::seconds::max();
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, INT64_MAX)));
  }
  // libcurl reads the three date forms HTTP allows.
  const std::time_t date = curl_getdate(std::string(value).c_str(), nullptr);
  if (date == -1) return std::nullopt;
  return std::chrono::seconds(date > now ? date - now : 0);
}

}  // namespace parlevox
