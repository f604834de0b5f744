/*
 * Lets the kernel choose a free port by binding a socket, then closes it so that the caller can
 * use the number.
 */
#include "support/loopback_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace parlevox::testing {

std::uint16_t UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("UnusedLoopbackPort: no socket");
  // Zero initialisation leaves the port at 0, which asks bind for any free one; getsockname then
  // reports which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("UnusedLoopbackPort: cannot bind");
  return ntohs(address.sin_port);
}

}  // namespace parlevox::testing
