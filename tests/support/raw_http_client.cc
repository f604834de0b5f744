/*
 * Talks TCP to a loopback port and gathers whatever arrives in one buffer that is never cleared,
 * so a later read also returns what earlier ones got. ReadUntil and ReadAll each turn their
 * timeout into one deadline and call ReadSome until it returns false or, for ReadUntil, the text
 * is found.
 */
#include "support/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace parlevox::testing {

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The destructor does not run when a constructor throws, so the socket has to be closed here.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect failed");
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

void RawConnection::Send(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. A send may take only part of the data, hence the loop.
    const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool RawConnection::ReadSome(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // The time left is cut to whole milliseconds, so less than one counts as expired.
  if (left.count() <= 0 || peer_closed_) return false;
  pollfd entry{fd_, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[65536];
  const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
  // Zero is the peer's orderly close and a negative value an error; both end reading for good.
  if (got <= 0) {
    peer_closed_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::string RawConnection::ReadUntil(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searching the whole buffer finds text split across two reads, and returns at once for text
  // that came earlier.
  while (received_.find(text) == std::string::npos && ReadSome(deadline)) {
  }
  return received_;
}

std::string RawConnection::ReadAll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ReadSome(deadline)) {
  }
  return received_;
}

std::string RawExchange(std::uint16_t port, std::string_view request) {
  RawConnection connection(port);
  connection.Send(request);
  return connection.ReadAll();
}

}  // namespace parlevox::testing
