// A bare TCP client for looking at exactly what a plain-HTTP test server sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace parlevox::testing {

class RawConnection {
 public:
  // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
  explicit RawConnection(std::uint16_t port);
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection();

  void Send(std::string_view data);
  // Reads until the text has arrived (returns all read so far, the text
  // included), the peer closes, or the time is up.
  std::string ReadUntil(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until the peer closes the connection or the time is up.
  std::string ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool peer_closed() const { return peer_closed_; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string received_;
  bool peer_closed_ = false;
};

// Sends the request text on a new connection and returns everything until it closes.
std::string RawExchange(std::uint16_t port, std::string_view request);

}  // namespace parlevox::testing
