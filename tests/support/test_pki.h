// The test PKI, made by tests/pki/make_test_pki.sh: once per CTest run into
// the folder that PARLEVOX_TEST_PKI names, or else once per test process in a
// temporary folder that is removed at exit.
//
// Servers (all for 127.0.0.1 and localhost unless noted), under the pinned
// intermediate unless noted:
//   zelvan-llc (O=ZELVAN LLC), zelvancorp (O=ZelvanCorp), zelvan-dot-corp
//   (O=Zelvan.Corp), no-org (no O), zelvan-ru (O=ООО "ZELVAN"), expired
//   (O=ZELVAN LLC, valid only in 2020), wrong-host (O=ZELVAN LLC, for
//   other-host.invalid only), unpinned-issuer (O=ZELVAN LLC under the unpinned
//   intermediate), pinned-key-self-signed and pinned-key-unpinned-issuer (the
//   pinned server key, O=Unrelated Hosting Ltd), zelvan-self-signed
//   (O=ZELVAN LLC, issued by itself).
#pragma once

#include <map>
#include <string>

#include "https_server/https_server.h"
#include "tls/key_fingerprint.h"
#include "tls/pinned_keys.h"

namespace parlevox::testing {

class TestPki {
 public:
  explicit TestPki(std::string folder);

  const std::string& folder() const { return folder_; }
  std::string Path(const std::string& file) const { return folder_ + "/" + file; }
  std::string CertificatePath(const std::string& name) const { return Path(name + ".crt"); }

  // The server's certificate and key; with_issuer adds the intermediate that
  // issued it to what the server sends.
  TlsIdentity Identity(const std::string& server, bool with_issuer = true) const;

  // SHA-256 of the SubjectPublicKeyInfo, lower-case hex: root,
  // pinned-intermediate, unpinned-intermediate, zelvan-llc, expired, pinned-server.
  const std::string& Fingerprint(const std::string& name) const;

  // The subjectPublicKey bit string of NAME.crt in lower-case hex, as the
  // upload client's pinned issuer keys are written.
  std::string SubjectPublicKeyHex(const std::string& name) const;

 private:
  std::string folder_;
  std::map<std::string, std::string> fingerprints_;
};

// The process's test PKI; made on first use, aborts the test run when the script fails.
const TestPki& GetTestPki();

// The fingerprint of NAME's key in the process's test PKI, as pinned keys hold it.
KeyFingerprint Key(const std::string& name);
// Pinned keys that trust what the test PKI's pinned intermediate issued.
PinnedKeys PinnedIntermediate();

}  // namespace parlevox::testing
