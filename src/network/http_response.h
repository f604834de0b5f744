// What a caller reads back after performing a request session.
#pragma once

#include <curl/curl.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tls/tls_refusal.h"

namespace parlevox {

// Orders header names without regard to ASCII case, as HTTP compares them.
struct HeaderNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Header name to value. For requests each entry is sent as one header line;
// for responses it holds the last response's headers, a repeated name keeping
// its last value.
using HttpHeaders = std::map<std::string, std::string, HeaderNameLess>;

struct HttpResponse {
  long status_code = 0;            // the last status received; 0 when no response arrived
  CURLcode error_code = CURLE_OK;  // the transport error, CURLE_OK for none
  std::string error_message;       // empty when error_code is CURLE_OK
  bool stalled = false;            // ended by the session's low-speed limit
  std::string body;                // only when no write callback was set
  HttpHeaders headers;
  std::string effective_url;  // the last URL requested, after redirects
  long redirect_count = 0;
  // The proxy that carried the request, without credentials; empty when it went directly.
  std::string proxy;
  bool proxy_login_sent = false;  // credentials were offered to the proxy
  long proxy_status = 0;          // the proxy's answer to the tunnel request (CONNECT); 0 for none
  // Why the TLS handshake refused the server, when it did.
  std::optional<TlsRefusal> tls_refusal;
  std::string tls_detail;  // OpenSSL's reason for an untrusted chain ("certificate has expired")
};

}  // namespace parlevox
