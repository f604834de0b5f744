// Sends a prepared answer of the server over a plain or TLS stream,
// producing the body piece by piece from its source.
#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "https_server/https_server.h"
#include "https_server/response_head.h"

namespace parlevox {

enum class WriteOutcome {
  kKeepOpen,  // the connection may carry the next request
  kClose,     // close it in an orderly way
  kCut,       // drop it at once (a fault the plan asked for, or a write failed)
};

template <class Stream>
class ResponseWriter {
 public:
  ResponseWriter(HttpsServer& server, Stream& stream) : server_(server), stream_(stream) {}

  WriteOutcome Write(const RecordedRequest& request, const ResponsePlan& plan, bool client_wants_close) {
    if (plan.drop_connection) return WriteOutcome::kCut;
    if (plan.delay.count() > 0 && !server_.Sleep(plan.delay)) return WriteOutcome::kCut;
    const PreparedResponse prepared = PrepareResponse(request, plan, client_wants_close);
    if (!Send(prepared.head)) return WriteOutcome::kCut;
    std::size_t piece_size = plan.chunk_size > 0 ? plan.chunk_size : 16 * 1024;
    // A paced body goes in pieces of a tenth of a second or less.
    if (plan.bytes_per_second > 0) {
      piece_size = static_cast<std::size_t>(std::clamp<std::uint64_t>(plan.bytes_per_second / 10, 1, piece_size));
    }
    std::vector<char> piece(piece_size);
    std::uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    // Where the body stops short: cut there, or hold the connection there.
    std::optional<std::uint64_t> stop_at = plan.close_after_body_bytes;
    if (plan.hold_after_body_bytes && (!stop_at || *plan.hold_after_body_bytes < *stop_at)) {
      stop_at = plan.hold_after_body_bytes;
    }
    const auto stop_short = [&] {
      if (stop_at == plan.hold_after_body_bytes) HoldUntilStopped();
      return WriteOutcome::kCut;
    };
    while (sent < prepared.body_length) {
      if (server_.stopping()) return WriteOutcome::kCut;
      if (stop_at && sent >= *stop_at) return stop_short();
      if (plan.bytes_per_second > 0 && !WaitForPace(start, sent, plan.bytes_per_second)) return WriteOutcome::kCut;
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, prepared.body_length - sent));
      // A stop may fall inside a piece (and inside a chunk, whose header still announces all of it).
      std::size_t sendable = length;
      if (stop_at && sent + length >= *stop_at) sendable = static_cast<std::size_t>(*stop_at - sent);
      plan.body.fill(prepared.body_offset + sent, piece.data(), sendable);
      if (prepared.chunked && !Send(StringPrintf("%zx\r\n", length))) return WriteOutcome::kCut;
      if (!Send(std::string_view(piece.data(), sendable))) return WriteOutcome::kCut;
      sent += sendable;
      if (sendable < length) return stop_short();
      if (prepared.chunked && !Send("\r\n")) return WriteOutcome::kCut;
    }
    if (stop_at && sent >= *stop_at) return stop_short();
    if (prepared.chunked && !Send("0\r\n\r\n")) return WriteOutcome::kCut;
    return prepared.close ? WriteOutcome::kClose : WriteOutcome::kKeepOpen;
  }

 private:
  void HoldUntilStopped() {
    while (server_.Sleep(std::chrono::seconds(1))) {
    }
  }

  // Waits until sending `sent` bytes at the pace has taken its time; false when the server stops.
  bool WaitForPace(std::chrono::steady_clock::time_point start, std::uint64_t sent, std::uint64_t bytes_per_second) {
    const auto due = start + std::chrono::milliseconds(sent * 1000 / bytes_per_second);
    const auto now = std::chrono::steady_clock::now();
    if (due <= now) return true;
    return server_.Sleep(std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
  }

  bool Send(std::string_view data) {
    if (data.empty()) return true;
    boost::system::error_code error;
    boost::asio::write(stream_, boost::asio::buffer(data.data(), data.size()), error);
    return !error;
  }

  HttpsServer& server_;
  Stream& stream_;
};

}  // namespace parlevox
