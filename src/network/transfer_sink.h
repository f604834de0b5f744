// Where the bytes of one transfer go: the caller's callbacks, or a buffer with
// a maximum; and the response headers, parsed as they arrive.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "network/http_response.h"

namespace parlevox {

// Called with each raw response header line (status lines included, CR LF kept); false aborts.
using HeaderCallback = std::function<bool(std::string_view line)>;
// Called with each piece of the response body; false aborts the transfer with a write error.
using WriteCallback = std::function<bool(std::string_view data)>;

class TransferSink {
 public:
  static constexpr std::size_t kDefaultMaxBodySize = 64u * 1024u * 1024u;
  // Bytes of header lines kept for one response.
  static constexpr std::size_t kMaxHeaderBytes = 256u * 1024u;

  struct StopReason {
    CURLcode code;
    std::string message;
  };

  TransferSink() = default;
  TransferSink(const TransferSink&) = delete;
  TransferSink& operator=(const TransferSink&) = delete;

  void set_header_callback(HeaderCallback callback) { header_callback_ = std::move(callback); }
  void set_write_callback(WriteCallback callback) { write_callback_ = std::move(callback); }
  void set_max_body_size(std::size_t bytes) { max_body_size_ = bytes; }
  std::size_t max_body_size() const { return max_body_size_; }
  bool has_write_callback() const { return static_cast<bool>(write_callback_); }

  // Forgets what an earlier transfer left.
  void Reset();

  // libcurl's write and header functions; the user data is the TransferSink.
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* sink);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* sink);

  // Set when this sink, not the caller, ended the transfer (a maximum reached, a callback threw).
  const std::optional<StopReason>& stop_reason() const { return stop_reason_; }
  std::string TakeBody() { return std::move(body_); }
  HttpHeaders TakeHeaders() { return std::move(headers_); }

 private:
  bool AcceptBody(std::string_view data);
  bool AcceptHeader(std::string_view line);
  void ParseHeader(std::string_view line);

  HeaderCallback header_callback_;
  WriteCallback write_callback_;
  std::size_t max_body_size_ = kDefaultMaxBodySize;
  std::string body_;
  HttpHeaders headers_;
  std::size_t header_bytes_ = 0;
  std::optional<StopReason> stop_reason_;
};

}  // namespace parlevox
