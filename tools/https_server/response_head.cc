/*
 * Turns a response plan into the text of the status line and headers, and works out which slice of
 * the body follows them. A Range header is looked at first because it can change the status; the
 * final status then decides whether a body and its framing headers may appear. Nothing here
 * touches the network or keeps state: the result goes to the response writer, which sends the head
 * and then the slice.
 */
#include "https_server/response_head.h"

#include <boost/beast/http/status.hpp>
#include <charconv>

#include "base/text.h"

namespace parlevox {
namespace {

// Accepts decimal digits only, over the whole text: from_chars takes no leading space or sign for
// an unsigned type, the end check turns away "12x", and a value beyond 64 bits comes back as an
// error.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Beast gives a status it does not know a placeholder reason in angle brackets, so a leading '<'
// is replaced by a neutral word.
std::string ReasonPhrase(int status) {
  const auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
  if (reason.empty() || reason.front() == '<') return "Status";
  return std::string(reason);
}

bool MayHaveBody(int status) { return status >= 200 && status != 204 && status != 304; }

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> ParseSingleRange(const std::string& header, std::uint64_t size) {
  const std::string_view text = TrimWhitespace(header);
  // The unit is matched case-sensitively, and a comma means several ranges. The nullopt makes
  // PrepareResponse send the whole body with 200.
  if (text.substr(0, 6) != "bytes=" || text.find(',') != std::string_view::npos) return std::nullopt;
  const std::string_view range_text = text.substr(6);
  const std::size_t dash = range_text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = range_text.substr(0, dash), last = range_text.substr(dash + 1);
  if (first.empty()) {  // the last N bytes
    const auto count = ParseNumber(last);
    if (!count || *count == 0) return std::nullopt;
    // A suffix longer than the body means all of it: "bytes=-500" of 200 bytes gives start 0 and
    // length 200.
    const std::uint64_t length = std::min(*count, size);
    return std::make_pair(size - length, length);
  }
  const auto start = ParseNumber(first);
  if (!start) return std::nullopt;
  // This also catches an empty body, for which size - 1 below would wrap around.
  if (*start >= size) return std::make_pair(*start, std::uint64_t{0});
  std::uint64_t end = size - 1;
  if (!last.empty()) {
    const auto parsed = ParseNumber(last);
    if (!parsed || *parsed < *start) return std::nullopt;
    // The last byte is inclusive and clamped: "bytes=90-200" of 100 bytes ends at 99, which gives
    // start 90 and length 10.
    end = std::min(*parsed, size - 1);
  }
  return std::make_pair(*start, end - *start + 1);
}

PreparedResponse PrepareResponse(const RecordedRequest& request, const ResponsePlan& plan, bool client_wants_close) {
  PreparedResponse prepared;
  int status = plan.status;
  const std::uint64_t size = plan.body.size;
  prepared.body_length = size;
  std::string extra;
  const std::optional<std::string> range = request.Header("Range");
  if (plan.honour_range && status == 200 && range) {
    if (const auto parsed = ParseSingleRange(*range, size)) {
      if (parsed->second == 0) {
        status = 416;
        prepared.body_length = 0;
        extra = StringPrintf("Content-Range: bytes */%llu\r\n", static_cast<unsigned long long>(size));
      } else {
        status = 206;
        prepared.body_offset = parsed->first;
        prepared.body_length = parsed->second;
        extra = StringPrintf("Content-Range: bytes %llu-%llu/%llu\r\n", static_cast<unsigned long long>(parsed->first),
                             static_cast<unsigned long long>(parsed->first + parsed->second - 1),
                             static_cast<unsigned long long>(size));
      }
    }
  }
  // Taken from the status after the range handling. A 416 still counts as having a body, so it
  // gets "Content-Length: 0" under the default framing.
  const bool has_body = MayHaveBody(status);
  prepared.close = plan.close_connection || client_wants_close || plan.framing == Framing::kUntilClose;
  prepared.chunked = has_body && plan.framing == Framing::kChunked;
  prepared.head = StringPrintf("HTTP/1.%d %d %s\r\n", plan.http_1_0 ? 0 : 1, status, ReasonPhrase(status).c_str());
  for (const auto& [name, value] : plan.headers) prepared.head += name + ": " + value + "\r\n";
  prepared.head += extra;
  if (has_body && plan.framing == Framing::kContentLength) {
    prepared.head += StringPrintf("Content-Length: %llu\r\n", static_cast<unsigned long long>(prepared.body_length));
  }
  if (prepared.chunked) prepared.head += "Transfer-Encoding: chunked\r\n";
  if (prepared.close) prepared.head += "Connection: close\r\n";
  prepared.head += "\r\n";
  // Cleared only after the headers are written, so a HEAD answer announces the length a GET would
  // have.
  if (!has_body || request.method == "HEAD") prepared.body_length = 0;
  // Otherwise the writer would end a HEAD answer with the closing zero chunk, which the client
  // would take for the start of the next response.
  if (request.method == "HEAD") prepared.chunked = false;
  return prepared;
}

}  // namespace parlevox
