// One request to the OAuth token endpoint, and what its answer means for the
// code exchange.
#pragma once

#include <string>

#include "network/http_response.h"

namespace parlevox {

// What the form body carries besides the fixed grant type.
struct TokenRequestFields {
  std::string code;  // sent exactly as stamped
  std::string client_id;
  std::string client_secret;
  std::string device_id;    // empty: no device fields at all; percent-encoded here
  std::string device_name;  // already percent-encoded
};

// "grant_type=authorization_code&code=...&client_id=...&client_secret=..."
// then, with a device id, "&device_id=...&device_name=...&on_limit=error":
// this order exactly.
std::string TokenRequestBody(const TokenRequestFields& fields);

// Whether the OAuth host setting is a bare host (and port): letters, digits,
// '.', '-', ':', '[' and ']' only, so that it can only name the server.
bool IsOAuthHost(const std::string& host);

// POSTs the body to "https://<host>/token" on a verified session with the
// "Host", "Content-type" and "Content-Length" headers; redirects as every
// session follows them, at most 30 s to connect and 60 s in all, at most
// kMaxTokenResponseSize of body. The response; a transport error logs one line.
HttpResponse LoggingPostTokenRequest(const std::string& host, const std::string& body);
inline constexpr std::size_t kMaxTokenResponseSize = 1024u * 1024u;

enum class TokenAnswer {
  kToken,         // 200 with a non-empty "access_token"
  kNotActivated,  // 400 with "error_description" "Code not activated": ask again
  kNoAnswer,      // a connection that failed or broke, or a 5xx: not the server's word on the code; ask again
  kRefused,       // anything else: the server's own refusal, or ours of the server (its certificate)
  kUnreadable,    // a 200 or 400 body that is not a JSON text, or nests deeper than a token answer ever does
};

// Reads the response. *access_token is set for kToken. Logs a refusal the
// server explains and an unreadable body.
TokenAnswer LoggingReadTokenAnswer(const HttpResponse& response, std::string* access_token);

}  // namespace parlevox
