// The parts of a request's address that a log line or a message may name:
// never its path, query or credentials.
#pragma once

#include <string>
#include <string_view>

namespace parlevox {

// "https://host:port" (the port only when the address gives one); empty when it does not parse.
std::string UrlOrigin(std::string_view url);
// "host" (IPv6 in brackets); empty when it does not parse.
std::string UrlHost(std::string_view url);
// "host:port", with the scheme's default port when the address gives none.
std::string UrlHostAndPort(std::string_view url);

}  // namespace parlevox
