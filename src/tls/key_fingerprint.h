// Key fingerprints: the SHA-256 digest of a certificate's DER-encoded
// SubjectPublicKeyInfo, written in the settings as lower-case hex (HexEncode).
#pragma once

#include <openssl/x509.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace parlevox {

using KeyFingerprint = std::array<unsigned char, 32>;

// The fingerprint of the certificate's public key; nullopt when the
// certificate is null or its key cannot be encoded.
std::optional<KeyFingerprint> ComputeKeyFingerprint(X509* certificate);

// 64 hex digits (either case) to a fingerprint; nullopt for anything else.
std::optional<KeyFingerprint> ParseFingerprintHex(std::string_view hex);

// The certificate's subjectPublicKey bit string in lower-case hex, as
// "[upload_tls] issuer_public_keys" is written; empty for a null certificate.
std::string SubjectPublicKeyHex(X509* certificate);

}  // namespace parlevox
