// The upload client's check of a server: its certificate's subject names the
// maker, and the certificate that issued it carries one of the pinned issuer
// public keys ("[upload_tls] issuer_public_keys").
#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

namespace parlevox {

// The word the subject must hold, compared with the lower-cased subject.
inline constexpr char kMakerSubjectWord[] = "zelvan";

// The subjectPublicKey bytes of the settings' hex entries; an entry that is
// not an even number of hex digits is skipped with one log line naming it.
std::vector<std::string> UploadIssuerKeys();

// The two halves of the check, each nullopt when passed, else the refusal
// text. The subject, lower-cased, must hold kMakerSubjectWord;
// the second certificate of the verified chain (server first) must carry one
// of the keys.
std::optional<std::string> CheckSubjectNamesMaker(X509* server);
std::optional<std::string> CheckIssuerKey(STACK_OF(X509) * chain, const std::vector<std::string>& issuer_keys);

}  // namespace parlevox
