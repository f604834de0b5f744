// Sends a prepared answer of the test server over a plain or TLS stream,
// producing the body piece by piece from its source.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/https_test_server.h"
#include "support/response_head.h"

namespace parlevox::testing {

enum class WriteOutcome {
  kKeepOpen,  // the connection may carry the next request
  kClose,     // close it in an orderly way
  kCut,       // drop it at once (a fault the plan asked for, or a write failed)
};

template <class Stream>
class ResponseWriter {
 public:
  ResponseWriter(HttpsTestServer& server, Stream& stream) : server_(server), stream_(stream) {}

  WriteOutcome Write(const RecordedRequest& request, const ResponsePlan& plan, bool client_wants_close) {
    if (plan.drop_connection) return WriteOutcome::kCut;
    if (plan.delay.count() > 0 && !server_.Sleep(plan.delay)) return WriteOutcome::kCut;
    const PreparedResponse prepared = PrepareResponse(request, plan, client_wants_close);
    if (!Send(prepared.head)) return WriteOutcome::kCut;
    const std::size_t piece_size = plan.chunk_size > 0 ? plan.chunk_size : 16 * 1024;
    std::vector<char> piece(piece_size);
    std::uint64_t sent = 0;
    while (sent < prepared.body_length) {
      if (server_.stopping()) return WriteOutcome::kCut;
      if (sent > 0 && plan.piece_pause.count() > 0 && !server_.Sleep(plan.piece_pause)) return WriteOutcome::kCut;
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, prepared.body_length - sent));
      // A cut may fall inside a piece (and inside a chunk, whose header still announces all of it).
      std::size_t sendable = length;
      if (plan.close_after_body_bytes && sent + length >= *plan.close_after_body_bytes) {
        sendable = static_cast<std::size_t>(*plan.close_after_body_bytes - sent);
      }
      plan.body.fill(prepared.body_offset + sent, piece.data(), sendable);
      if (prepared.chunked && !Send(StringPrintf("%zx\r\n", length))) return WriteOutcome::kCut;
      if (!Send(std::string_view(piece.data(), sendable))) return WriteOutcome::kCut;
      sent += sendable;
      if (sendable < length) return WriteOutcome::kCut;
      if (prepared.chunked && !Send("\r\n")) return WriteOutcome::kCut;
    }
    if (plan.close_after_body_bytes && sent >= *plan.close_after_body_bytes) return WriteOutcome::kCut;
    if (prepared.chunked && !Send("0\r\n\r\n")) return WriteOutcome::kCut;
    return prepared.close ? WriteOutcome::kClose : WriteOutcome::kKeepOpen;
  }

 private:
  bool Send(std::string_view data) {
    if (data.empty()) return true;
    boost::system::error_code error;
    boost::asio::write(stream_, boost::asio::buffer(data.data(), data.size()), error);
    return !error;
  }

  HttpsTestServer& server_;
  Stream& stream_;
};

}  // namespace parlevox::testing
