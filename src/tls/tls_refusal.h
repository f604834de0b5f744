// Which of the TLS verifier's rules refused a server.
#pragma once

#include <optional>

namespace parlevox {

enum class TlsRefusal {
  kUntrustedChain,  // OpenSSL's own check of the maker's certificate failed (expired...)
  kOrganisation,    // the server's certificate does not name the maker's organisation
  kPinnedKey,       // neither its issuer's key nor its own key is pinned
  kHostName,        // the certificate is not for the host asked for (libcurl's check)
};

struct TlsRefusalNote {
  TlsRefusal rule = TlsRefusal::kUntrustedChain;
  int openssl_error = 0;  // OpenSSL's own finding for an untrusted chain (X509_V_ERR_...), else 0
};

// The rule by which the verifier last refused a certificate on the calling
// thread (a session's handshake runs on the thread that performs it), and
// forgets it; nullopt when it refused none since the last call.
std::optional<TlsRefusalNote> TakeThreadTlsRefusal();

}  // namespace parlevox
