/*
 * Validates a header's name and value, then joins them into the line handed to libcurl.
 */
#include "network/request_headers.h"

namespace parlevox {

bool IsHeaderName(std::string_view name) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || kSeparators.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool IsHeaderValue(std::string_view value) {
  // The explicit length keeps the NUL in the search set; without it the view would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> RequestHeaderLine(std::string_view name, std::string_view value) {
  if (!IsHeaderName(name) || !IsHeaderValue(value)) return std::nullopt;
  std::string line(name);
  if (value.empty()) {
    // "Name:" with nothing after it would instead make libcurl drop the header.
    line += ';';
  } else {
    line += ": ";
    line += value;
  }
  return line;
}

}  // namespace parlevox
