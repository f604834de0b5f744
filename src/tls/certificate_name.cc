/*
 * Copies one attribute of an X.509 name out as UTF-8 text of its own, so that the result does not
 * depend on the certificate's lifetime.
 */
#include "tls/certificate_name.h"

#include <openssl/asn1.h>

#include <algorithm>

#include "system/openssl_owners.h"

namespace parlevox {
std::optional<std::string> NameAttributeText(const X509_NAME* name, int nid, std::size_t max_bytes) {
  if (name == nullptr) return std::nullopt;
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return std::string();
  const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
  const ASN1_STRING* data = entry != nullptr ? X509_NAME_ENTRY_get_data(entry) : nullptr;
  if (data == nullptr) return std::string();
  unsigned char* utf8_bytes = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8_bytes, data);
  // OpenSSL allocates the converted bytes; the owner takes them before the length is looked at, so
  // that each return below releases them.
  const ScopedOpenSslBytes utf8(utf8_bytes);
  if (length <= 0 || !utf8) return std::string();
  const std::size_t kept = std::min(static_cast<std::size_t>(length), max_bytes);
  return std::string(reinterpret_cast<const char*>(utf8.get()), kept);
}

}  // namespace parlevox
