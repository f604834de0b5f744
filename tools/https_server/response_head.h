// The server's answer before it is sent: the status line and headers as
// text, and which part of the body follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "https_server/response_plan.h"

namespace parlevox {

struct PreparedResponse {
  std::string head;               // status line, headers and the blank line
  std::uint64_t body_offset = 0;  // where the sent part starts in the body source
  std::uint64_t body_length = 0;  // bytes of body to send
  bool chunked = false;
  bool close = false;  // close the connection after the response
};

// client_wants_close: the request asked for "Connection: close" (or was HTTP/1.0).
PreparedResponse PrepareResponse(const RecordedRequest& request, const ResponsePlan& plan, bool client_wants_close);

// "bytes=A-B", "bytes=A-" or "bytes=-N" against a body of size bytes: the first
// byte and the length. nullopt for other forms (several ranges, garbage), which
// are ignored; a start at or past the end gives a length of 0.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ParseSingleRange(const std::string& header, std::uint64_t size);

}  // namespace parlevox
