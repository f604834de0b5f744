// What the server answers to one request, and what it recorded of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlevox {

// A response body: its size and a function that fills any part of it, so that
// large bodies are produced while they are sent, never held whole. fill may be
// called from several server threads at once.
struct BodySource {
  std::uint64_t size = 0;
  std::function<void(std::uint64_t offset, char* out, std::size_t length)> fill;
};

BodySource TextBody(std::string text);
// size bytes of a fixed pattern: byte i is PatternByte(i).
BodySource PatternBody(std::uint64_t size);
char PatternByte(std::uint64_t offset);
std::string PatternText(std::uint64_t offset, std::size_t length);
// The file's bytes as they are when the response is sent; an empty body when it
// cannot be read.
BodySource FileBody(const std::string& path);

enum class Framing {
  kContentLength,  // "Content-Length" of what is sent
  kChunked,        // "Transfer-Encoding: chunked"
  kUntilClose,     // no length: the body ends when the connection closes
};

struct ResponsePlan {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
  BodySource body;
  Framing framing = Framing::kContentLength;
  std::size_t chunk_size = 16 * 1024;  // bytes per chunk (and per write)
  // A single "Range: bytes=A-B" (or "A-", "-N") of a 200 answer is served as 206
  // with "Content-Range"; a range past the end gives 416. Otherwise ignored.
  bool honour_range = false;
  std::chrono::milliseconds delay{0};  // waited before the status line
  std::uint64_t bytes_per_second = 0;  // the body's pace; 0 sends as fast as the peer reads
  // Cut the connection (no TLS close_notify) after this many body bytes.
  std::optional<std::uint64_t> close_after_body_bytes;
  // Send nothing more after this many body bytes (0: after the headers) and
  // hold the connection open until the server stops: a stalled server.
  std::optional<std::uint64_t> hold_after_body_bytes;
  bool http_1_0 = false;          // an "HTTP/1.0" status line
  bool drop_connection = false;   // cut the connection without answering
  bool close_connection = false;  // "Connection: close" and close after the response
};

ResponsePlan Respond(int status, std::string body = {});
ResponsePlan Redirect(int status, std::string location);

struct RecordedRequest {
  std::string method;
  std::string target;                                        // as sent: path and query
  std::string path;                                          // the target without the query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  std::uint64_t connection = 0;  // which connection carried it, counting from 1
  bool tls = false;

  // The first value of the header (any case), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
};

using RequestHandler = std::function<ResponsePlan(const RecordedRequest&)>;

}  // namespace parlevox
