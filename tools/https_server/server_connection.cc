/*
 * Runs one accepted connection from the optional TLS handshake to its end, one request at a time
 * with blocking calls. Each turn reads a request, copies it into a record, asks the server for a
 * plan and lets the response writer send it; the outcome of the write decides whether the loop
 * goes on, closes in order or cuts. The same templates serve plain sockets and TLS streams.
 */
#include "https_server/server_connection.h"

#include <sys/socket.h>

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "base/text.h"
#include "https_server/response_writer.h"

namespace parlevox {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

RecordedRequest Record(const http::request<http::string_body>& message, std::uint64_t number, bool tls) {
  RecordedRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  // Without a '?' find returns npos, and substr then takes the whole target.
  request.path = request.target.substr(0, request.target.find('?'));
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = message.body();
  request.connection = number;
  request.tls = tls;
  return request;
}

// Returns nullopt so that ReadRequest can pass it on directly as its own result. A failed write
// does not matter, since the connection ends either way.
template <class Stream>
std::nullopt_t RefuseLargeBody(Stream& stream) {
  boost::system::error_code ignored;
  asio::write(stream,
              asio::buffer(std::string_view("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n"
                                            "Connection: close\r\n\r\n")),
              ignored);
  return std::nullopt;
}

// Reads one request; nullopt when the connection ended or the request was refused.
template <class Stream>
std::optional<http::request<http::string_body>> ReadRequest(HttpsServer& server, Stream& stream,
                                                            boost::beast::flat_buffer& buffer) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(64 * 1024);
  parser.body_limit(server.max_request_body());
  boost::system::error_code error;
  // The header is read on its own so that a client waiting for "100 Continue" gets it before it
  // sends the body. A Content-Length over the limit can already fail here.
  http::read_header(stream, buffer, parser, error);
  if (error == http::error::body_limit) return RefuseLargeBody(stream);
  if (error) return std::nullopt;
  const auto expect = parser.get()[http::field::expect];
  if (EqualsIgnoreAsciiCase(std::string_view(expect.data(), expect.size()), "100-continue")) {
    asio::write(stream, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), error);
    if (error) return std::nullopt;
  }
  // Goes on with the same parser and buffer, which may already hold the start of the body. A
  // chunked body declares no total size, so it can only exceed the limit here.
  http::read(stream, buffer, parser, error);
  if (error == http::error::body_limit) return RefuseLargeBody(stream);
  if (error) return std::nullopt;
  return parser.release();
}

template <class Stream>
void ServeRequests(HttpsServer& server, Stream& stream, std::uint64_t number, bool tls, int fd) {
  // Kept across requests: a read may take in bytes of the next request, which would be lost with a
  // new buffer each turn.
  boost::beast::flat_buffer buffer;
  while (!server.stopping()) {
    std::optional<http::request<http::string_body>> message = ReadRequest(server, stream, buffer);
    if (!message) return;
    RecordedRequest request = Record(*message, number, tls);
    const ResponsePlan plan = server.Answer(request);
    ResponseWriter<Stream> writer(server, stream);
    const WriteOutcome outcome = writer.Write(request, plan, !message->keep_alive());
    // Shuts down the raw socket without a TLS close_notify, so a TLS client sees a broken
    // connection and not a clean end.
    if (outcome == WriteOutcome::kCut) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    if (outcome == WriteOutcome::kClose) {
      // Decided at compile time because a plain socket's shutdown takes a direction, so this call
      // would not compile for it.
      if constexpr (!std::is_same_v<Stream, asio::ip::tcp::socket>) {
        boost::system::error_code ignored;
        stream.shutdown(ignored);  // close_notify, so that a body sent until close ends cleanly
      }
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace

void ServeConnection(HttpsServer& server, asio::ip::tcp::socket& socket, asio::ssl::context* tls,
                     std::uint64_t number) {
  const int fd = socket.native_handle();
  boost::system::error_code ignored;
  // Sends small writes, such as the head or a chunk header, at once and does not hold them back to
  // be merged. Failure costs only speed, so it is ignored.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  if (tls == nullptr) {
    ServeRequests(server, socket, number, false, fd);
    return;
  }
  // The stream only refers to the socket, which stays with the caller and has to outlive it.
  asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, *tls);
  boost::system::error_code error;
  stream.handshake(asio::ssl::stream_base::server, error);
  if (error) return;  // the client refused the certificate, or gave up
  ServeRequests(server, stream, number, true, fd);
}

}  // namespace parlevox
