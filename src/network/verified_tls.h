// Verified TLS for a libcurl handle: libcurl's own chain check is off, its
// host-name check stays on, and every new TLS context gets the program's
// verifier (SslSupport) as OpenSSL's verify callback with no trust store.
#pragma once

#include <curl/curl.h>

namespace parlevox {

// Sets the options on the handle; also limits the request and its redirects
// to https, so that a verified session never talks over a connection the
// verifier has not seen. Returns the
// first libcurl error (logged by the checked setter), CURLE_OK on success.
CURLcode ApplyVerifiedTls(CURL* handle);

}  // namespace parlevox
