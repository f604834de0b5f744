// One accepted connection of the test server: reads requests and writes the
// planned answers until either side closes it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>

#include "support/https_test_server.h"

namespace parlevox::testing {

// tls is null for plain HTTP. Returns when the connection is over; the caller
// closes the socket.
void ServeConnection(HttpsTestServer& server, boost::asio::ip::tcp::socket& socket, boost::asio::ssl::context* tls,
                     std::uint64_t number);

}  // namespace parlevox::testing
