// One accepted connection of the server: reads requests and writes the
// planned answers until either side closes it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>

#include "https_server/https_server.h"

namespace parlevox {

// tls is null for plain HTTP. Returns when the connection is over; the caller
// closes the socket.
void ServeConnection(HttpsServer& server, boost::asio::ip::tcp::socket& socket, boost::asio::ssl::context* tls,
                     std::uint64_t number);

}  // namespace parlevox
