/*
 * Decides, inside OpenSSL's verify callback, whether a verified session accepts the certificate at
 * hand. VerifyWithSslSupport passes the call to the shared SslSupport, whose Verify picks the rule
 * by depth: the issuer by its pinned key, the server by its issuer's key and organisation or by
 * its own key. A refusal leaves a note in a thread-local slot, to be taken with
 * TakeThreadTlsRefusal, and is told to the observers. Keys and observers have separate locks, so
 * handshakes on several threads can share one verifier.
 */
#include "tls/ssl_support.h"

#include <algorithm>
#include <utility>

#include "system/settings.h"
#include "tls/certificate_name.h"
#include "tls/organization_match.h"

namespace parlevox {
namespace {

// One slot for each thread: a later refusal overwrites an earlier one, and an acceptance does not
// clear it.
thread_local std::optional<TlsRefusalNote> thread_refusal;

// OpenSSL's findings about a certificate's own validity, as opposed to its place in a chain.
bool IsValidityError(int error) {
  return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID;
}

}  // namespace

std::optional<TlsRefusalNote> TakeThreadTlsRefusal() { return std::exchange(thread_refusal, std::nullopt); }

SslSupport::SslSupport(const PinnedKeys& keys) { SetPinnedKeys(keys); }

SslSupport& SslSupport::Instance() {
  // A function-local static is created once, under the runtime's lock.
  static SslSupport instance(PinnedKeys::FromSettings(GetSettings()));
  return instance;
}

void SslSupport::SetPinnedKeys(const PinnedKeys& keys) {
  // The three fields change under one exclusive lock, so no lookup sees a half-made replacement.
  // Each lookup locks anew, though: a handshake under way may meet the old keys at depth 1 and the
  // new ones at depth 0.
  std::unique_lock guard(keys_lock_);
  issuer_keys_ = std::set<KeyFingerprint>(keys.issuer_keys.begin(), keys.issuer_keys.end());
  extra_issuer_keys_ = std::set<KeyFingerprint>(keys.extra_issuer_keys.begin(), keys.extra_issuer_keys.end());
  server_key_ = keys.server_key;
}

bool SslSupport::IsPinned(const KeyFingerprint& fingerprint) const {
  std::shared_lock guard(keys_lock_);
  return issuer_keys_.count(fingerprint) != 0 || extra_issuer_keys_.count(fingerprint) != 0;
}

bool SslSupport::IsPinnedServerKey(const KeyFingerprint& fingerprint) const {
  std::shared_lock guard(keys_lock_);
  return server_key_ && *server_key_ == fingerprint;
}

SslSupport::Verdict SslSupport::Verify(int preverify, X509_STORE_CTX* context) const {
  const int depth = X509_STORE_CTX_get_error_depth(context);
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  // Certificates above the issuer of the server's own are never examined.
  if (depth >= 2) return {true, std::nullopt};
  // The context trusts no certificate store, so preverify is not consulted for the issuer: its
  // pinned key decides.
  if (depth == 1) {
    const std::optional<KeyFingerprint> fingerprint = ComputeKeyFingerprint(certificate);
    if (fingerprint && IsPinned(*fingerprint)) return {true, std::nullopt};
    return Refuse(context, TlsRefusal::kPinnedKey, fingerprint);
  }
  if (depth < 0) return Refuse(context, TlsRefusal::kUntrustedChain, std::nullopt);
  return VerifyServerCertificate(preverify, context, certificate);
}

SslSupport::Verdict SslSupport::VerifyServerCertificate(int preverify, X509_STORE_CTX* context,
                                                        X509* certificate) const {
  // The issuer can be null when OpenSSL reports an error before it knows one; the fingerprint is
  // then nullopt and the server's own key is tried below.
  const std::optional<KeyFingerprint> issuer_key = ComputeKeyFingerprint(X509_STORE_CTX_get0_current_issuer(context));
  if (issuer_key && IsPinned(*issuer_key)) {
    const X509_NAME* subject = certificate != nullptr ? X509_get_subject_name(certificate) : nullptr;
    // A null subject and a missing organisation both become an empty text, which has no words and
    // so fails the organisation rule.
    const std::string organization = NameAttributeText(subject, NID_organizationName).value_or("");
    if (!OrganizationHasWord(organization, kOrganizationToken)) {
      return Refuse(context, TlsRefusal::kOrganisation, std::nullopt);
    }
    if (preverify == 1) return {true, std::nullopt};
    // OpenSSL's own finding (an expired certificate...) stays the reported error.
    thread_refusal = TlsRefusalNote{TlsRefusal::kUntrustedChain, X509_STORE_CTX_get_error(context)};
    // Refuse is not used here, because it would replace the context's error with
    // X509_V_ERR_CERT_UNTRUSTED.
    Notify(DescribeCurrentCertificate(context));
    return {false, std::nullopt};
  }
  const std::optional<KeyFingerprint> own_key = ComputeKeyFingerprint(certificate);
  if (own_key && IsPinnedServerKey(*own_key)) return {true, std::nullopt};
  // OpenSSL reports an expired certificate before its issuer is known: that is the reason to tell.
  const int error = X509_STORE_CTX_get_error(context);
  if (preverify == 0 && IsValidityError(error)) {
    const Verdict verdict = Refuse(context, TlsRefusal::kUntrustedChain, own_key);
    // Refuse has just stored a note with error 0 and overwritten the context's error; the value
    // read beforehand is put into the note.
    thread_refusal->openssl_error = error;
    return verdict;
  }
  return Refuse(context, TlsRefusal::kPinnedKey, own_key);
}

SslSupport::Verdict SslSupport::Refuse(X509_STORE_CTX* context, TlsRefusal rule,
                                       std::optional<KeyFingerprint> fingerprint) const {
  thread_refusal = TlsRefusalNote{rule, 0};
  Notify(DescribeCurrentCertificate(context));
  X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_UNTRUSTED);
  return {false, fingerprint};
}

void SslSupport::AddObserver(std::shared_ptr<CertificateRefusalObserver> observer) {
  if (!observer) return;
  std::lock_guard guard(observers_lock_);
  observers_.push_back(std::move(observer));
}

void SslSupport::RemoveObserver(const CertificateRefusalObserver* observer) {
  std::lock_guard guard(observers_lock_);
  // Matches by address and removes every entry of an observer added twice. A Notify already under
  // way can still call it from its copy.
  std::erase_if(observers_, [&](const auto& entry) { return entry.get() == observer; });
}

void SslSupport::Notify(const std::string& description) const {
  std::vector<std::shared_ptr<CertificateRefusalObserver>> observers;
  {
    // The copied shared pointers keep each observer alive through its call, even if it is removed
    // meanwhile, and an observer may add or remove observers without deadlocking on this mutex.
    std::lock_guard guard(observers_lock_);
    observers = observers_;
  }
  for (const auto& observer : observers) {
    // An observer runs inside OpenSSL's handshake: nothing may unwind through it.
    try {
      observer->OnCertificateRefused(description);
    } catch (...) {
    }
  }
}

std::string DescribeCurrentCertificate(X509_STORE_CTX* context) {
  std::string description = "depth:" + std::to_string(X509_STORE_CTX_get_error_depth(context)) + "; subj:";
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  if (certificate == nullptr) return description + "<X509_STORE_CTX_get_current_cert failed>";
  // A subject without a common name gives an empty text, so the description ends at "subj:"; only
  // a null subject gives the failure text.
  const std::optional<std::string> common_name = NameAttributeText(X509_get_subject_name(certificate), NID_commonName);
  return description + (common_name ? *common_name : "<X509_get_subject_name failed>");
}

int VerifyWithSslSupport(int preverify, X509_STORE_CTX* context) {
  // The caller is C code that no exception may cross, so whatever is thrown becomes a refusal.
  try {
    return SslSupport::Instance().Verify(preverify, context).first ? 1 : 0;
  } catch (...) {
    X509_STORE_CTX_set_error(context, X509_V_ERR_OUT_OF_MEM);
    return 0;
  }
}

}  // namespace parlevox
