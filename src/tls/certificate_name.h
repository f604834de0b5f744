// Reading one attribute of a certificate's subject as UTF-8 text.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <optional>
#include <string>

namespace parlevox {

// Longest attribute text the verifier reads, in bytes.
inline constexpr std::size_t kMaxNameAttributeBytes = 256;

// The first entry of the attribute (e.g. NID_organizationName) converted to
// UTF-8 and cut to max_bytes; an empty text when the name has no such entry
// or it cannot be converted. nullopt when name is null.
std::optional<std::string> NameAttributeText(const X509_NAME* name, int nid,
                                             std::size_t max_bytes = kMaxNameAttributeBytes);

}  // namespace parlevox
