/*
 * Receives a transfer's headers and body from libcurl and either passes them to callbacks or
 * stores them. OnHeader and OnBody recover the sink from the user pointer and call the Accept
 * methods; a false result becomes a returned count of 0, which libcurl takes as an error for a
 * non-empty piece. Reset belongs before each new transfer, since counters and a stop reason
 * otherwise carry over.
 */
#include "network/transfer_sink.h"

#include <exception>

#include "base/text.h"

namespace parlevox {

// The callbacks and the body limit stay as configured.
void TransferSink::Reset() {
  body_.clear();
  headers_.clear();
  header_bytes_ = 0;
  stop_reason_.reset();
}

std::size_t TransferSink::OnBody(char* data, std::size_t size, std::size_t count, void* sink) {
  const std::size_t length = size * count;
  auto* self = static_cast<TransferSink*>(sink);
  // Nothing may unwind through libcurl's C frames.
  try {
    return self->AcceptBody(std::string_view(data, length)) ? length : 0;
  } catch (const std::exception& e) {
    self->stop_reason_ = StopReason{CURLE_WRITE_ERROR, StringPrintf("write callback failed [%s]", e.what())};
  } catch (...) {
    self->stop_reason_ = StopReason{CURLE_WRITE_ERROR, "write callback failed"};
  }
  return 0;
}

std::size_t TransferSink::OnHeader(char* data, std::size_t size, std::size_t count, void* sink) {
  const std::size_t length = size * count;
  auto* self = static_cast<TransferSink*>(sink);
  try {
    return self->AcceptHeader(std::string_view(data, length)) ? length : 0;
  } catch (const std::exception& e) {
    self->stop_reason_ = StopReason{CURLE_WRITE_ERROR, StringPrintf("header callback failed [%s]", e.what())};
  } catch (...) {
    self->stop_reason_ = StopReason{CURLE_WRITE_ERROR, "header callback failed"};
  }
  return 0;
}

bool TransferSink::AcceptBody(std::string_view data) {
  if (write_callback_) return write_callback_(data);
  // Subtracting avoids an overflow in the sum. With a maximum of 100 and 90 bytes kept, a piece of
  // 10 fits and one of 11 ends the transfer.
  if (data.size() > max_body_size_ - body_.size()) {
    stop_reason_ = StopReason{CURLE_FILESIZE_EXCEEDED,
                              StringPrintf("response body larger than the maximum [%zu bytes]", max_body_size_)};
    return false;
  }
  body_.append(data);
  return true;
}

bool TransferSink::AcceptHeader(std::string_view line) {
  // Every response (a redirect, "100 Continue") starts over with its status line.
  if (line.substr(0, 5) == "HTTP/") {
    headers_.clear();
    header_bytes_ = 0;
  }
  header_bytes_ += line.size();
  if (header_bytes_ > kMaxHeaderBytes) {
    stop_reason_ = StopReason{CURLE_WRITE_ERROR,
                              StringPrintf("response headers larger than the maximum [%zu bytes]", kMaxHeaderBytes)};
    return false;
  }
  // Parsed before the callback runs, so the header is kept even if the callback aborts on it.
  ParseHeader(line);
  return !header_callback_ || header_callback_(line);
}

void TransferSink::ParseHeader(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || line.substr(0, 5) == "HTTP/") return;
  const std::string_view name = TrimWhitespace(line.substr(0, colon));
  if (name.empty()) return;
  headers_[std::string(name)] = std::string(TrimWhitespace(line.substr(colon + 1)));
}

}  // namespace parlevox
