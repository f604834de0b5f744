// The upload client's check of the server on an easy handle's TLS connection
// (the rules are tls/issuer_key_check.h).
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace parlevox {

// The whole check for the TLS connection of the easy handle's current
// request, with UploadIssuerKeys(): nullopt when the server is accepted, else
// the refusal text. A connection without TLS details is refused.
std::optional<std::string> CheckUploadServer(CURL* handle);

}  // namespace parlevox
