/*
 * Provides the tests of an upload server's certificates, each answering nullopt for a pass or the
 * text of the refusal. UploadIssuerKeys turns the settings' hex entries into raw bytes, the form
 * in which CheckIssuerKey compares them with the issuer's key; CheckSubjectNamesMaker needs the
 * server's certificate alone. No state is kept between calls.
 */
#include "tls/issuer_key_check.h"

#include <openssl/bio.h>

#include <algorithm>

#include "base/hex.h"
#include "base/logging.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "system/openssl_owners.h"
#include "system/settings.h"

namespace parlevox {
namespace {

// The subject as one line ("CN=...,O=..."), multibyte characters as UTF-8.
std::optional<std::string> SubjectText(X509* certificate) {
  const X509_NAME* name = X509_get_subject_name(certificate);
  ScopedBio bio(BIO_new(BIO_s_mem()));
  // With ASN1_STRFLGS_ESC_MSB cleared, bytes above 127 are printed as they are instead of as hex
  // escapes, so the case folding sees real letters.
  if (name == nullptr || !bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    return std::nullopt;
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // BIO_get_mem_data lends the BIO's own buffer, so the text is copied before bio is released.
  return std::string(data, static_cast<std::size_t>(std::max(length, 0L)));
}

}  // namespace

std::vector<std::string> UploadIssuerKeys() {
  std::vector<std::string> keys;
  for (const std::string& entry : GetSettings().upload_tls_issuer_public_keys) {
    if (std::optional<std::string> key = HexDecode(entry); key && !key->empty()) {
      keys.push_back(std::move(*key));
    } else {
      LogLine("UploadIssuerKeys: not a hex value, ignored [upload_tls.issuer_public_keys] [%s]",
              LogSafe(entry).c_str());
    }
  }
  return keys;
}

std::optional<std::string> CheckSubjectNamesMaker(X509* server) {
  const std::optional<std::string> subject = SubjectText(server);
  if (!subject || FoldToLowerUtf8(*subject).find(kMakerSubjectWord) == std::string::npos) {
    return "Certificate subject name is not Zelvan.";
  }
  return std::nullopt;
}

std::optional<std::string> CheckIssuerKey(STACK_OF(X509) * chain, const std::vector<std::string>& issuer_keys) {
  // Index 0 is the server itself; its issuer, index 1, exists only in a chain of two or more.
  X509* issuer = chain != nullptr && sk_X509_num(chain) > 1 ? sk_X509_value(chain, 1) : nullptr;
  if (issuer == nullptr) return "Cannot retrive issuer's certificate for validation.";
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(issuer);
  if (key == nullptr || ASN1_STRING_length(key) <= 0) {
    return "Error extracting public key information from the issuer's certificate.\n";
  }
  // A view of the certificate's own bytes, compared whole with each decoded key; an empty
  // issuer_keys therefore refuses every issuer.
  const std::string_view bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(key)),
                               static_cast<std::size_t>(ASN1_STRING_length(key)));
  if (std::find(issuer_keys.begin(), issuer_keys.end(), bytes) != issuer_keys.end()) return std::nullopt;
  return "CheckPublicKeys for for Zelvan CA certificate return False.";
}

}  // namespace parlevox
