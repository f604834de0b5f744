// The TLS verifier of verified sessions: it accepts a server on the basis of
// pinned public keys and the organisation named in the server certificate,
// since the TLS context trusts no certificate store.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "tls/key_fingerprint.h"
#include "tls/pinned_keys.h"
#include "tls/tls_refusal.h"

namespace parlevox {

// Receives the description of every refused certificate ("depth:1; subj:NAME").
class CertificateRefusalObserver {
 public:
  virtual ~CertificateRefusalObserver() = default;
  virtual void OnCertificateRefused(const std::string& description) = 0;
};

class SslSupport {
 public:
  // Accepted flag, and the fingerprint of the key that was refused when one was examined.
  using Verdict = std::pair<bool, std::optional<KeyFingerprint>>;

  static constexpr char kOrganizationToken[] = "zelvan";

  explicit SslSupport(const PinnedKeys& keys);
  SslSupport(const SslSupport&) = delete;
  SslSupport& operator=(const SslSupport&) = delete;

  // The process-wide verifier, made from GetSettings() on first use; thread-safe.
  static SslSupport& Instance();

  // Replaces the pinned keys (writer lock); lets tests and a reloaded
  // configuration change what the shared verifier trusts.
  void SetPinnedKeys(const PinnedKeys& keys);

  // True when the fingerprint is in either set of pinned issuer keys (reader lock).
  bool IsPinned(const KeyFingerprint& fingerprint) const;
  bool IsPinnedServerKey(const KeyFingerprint& fingerprint) const;

  // The decision for the store context's current certificate, given OpenSSL's
  // own preverify result. A refusal sets the context's error to
  // X509_V_ERR_CERT_UNTRUSTED, except for a server certificate of the maker
  // that OpenSSL itself failed (expired...): its error is kept.
  Verdict Verify(int preverify, X509_STORE_CTX* context) const;

  // Observers are called outside the lock on the thread of the handshake.
  void AddObserver(std::shared_ptr<CertificateRefusalObserver> observer);
  void RemoveObserver(const CertificateRefusalObserver* observer);

 private:
  Verdict VerifyServerCertificate(int preverify, X509_STORE_CTX* context, X509* certificate) const;
  Verdict Refuse(X509_STORE_CTX* context, TlsRefusal rule, std::optional<KeyFingerprint> fingerprint) const;
  void Notify(const std::string& description) const;

  mutable std::shared_mutex keys_lock_;
  std::set<KeyFingerprint> issuer_keys_;
  std::set<KeyFingerprint> extra_issuer_keys_;
  std::optional<KeyFingerprint> server_key_;

  mutable std::mutex observers_lock_;
  std::vector<std::shared_ptr<CertificateRefusalObserver>> observers_;
};

// "depth:D; subj:COMMON NAME" for the store context's current certificate.
std::string DescribeCurrentCertificate(X509_STORE_CTX* context);

// OpenSSL verify callback of verified sessions: the process-wide verifier's verdict, 1 or 0.
int VerifyWithSslSupport(int preverify, X509_STORE_CTX* context);

}  // namespace parlevox
