/*
 * Provides one set of test certificates and keys per process and turns names in it into paths,
 * fingerprints and pinned keys. The first call of GetTestPki runs MakePki, which takes the folder
 * named by the environment or has the script fill a new one. The TestPki built on that folder
 * loads the fingerprint list once, while certificates are read from disk on demand. Key and
 * PinnedIntermediate go through the same shared instance.
 */
#include "support/test_pki.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process_runner.h"
#include "system/openssl_owners.h"
#include "tls/key_fingerprint.h"

namespace parlevox::testing {
namespace {

// Taken before any test moves TMPDIR into a TempHome that it later removes.
const std::string kBaseTempFolder = std::filesystem::temp_directory_path().string();

// Removes the PKI folder when the test process ends.
struct FolderRemover {
  std::string folder;
  ~FolderRemover() {
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }
};

std::string MakePki() {
  // A CTest run makes one for all its tests (tests/CMakeLists.txt).
  if (const char* shared = std::getenv("PARLEVOX_TEST_PKI"); shared != nullptr && *shared != '\0') return shared;
  // Constructed only past the early return above, so a shared folder is never deleted by one of
  // the processes using it.
  static FolderRemover remover;
  std::string pattern = kBaseTempFolder + "/parlevox-pki-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for the test PKI");
  // Set before the script runs, so a half-filled folder is also removed at exit when the script
  // fails.
  remover.folder = pattern;
  const ProcessResult result =
      RunProcess({"/bin/bash", std::string(PARLEVOX_SOURCE_DIR) + "/tests/pki/make_test_pki.sh", pattern});
  if (result.exit_code != 0) {
    throw std::runtime_error("make_test_pki.sh failed: " + result.err);
  }
  return pattern;
}

}  // namespace

TestPki::TestPki(std::string folder) : folder_(std::move(folder)) {
  // Pairs of name and hex split by white space. A missing file leaves the map empty, which shows
  // only when Fingerprint throws.
  std::ifstream file(Path("fingerprints.txt"));
  std::string name, hex;
  while (file >> name >> hex) fingerprints_[name] = hex;
}

TlsIdentity TestPki::Identity(const std::string& server, bool with_issuer) const {
  return TlsIdentity{with_issuer ? Path(server + ".chain.pem") : CertificatePath(server), Path(server + ".key")};
}

const std::string& TestPki::Fingerprint(const std::string& name) const {
  const auto found = fingerprints_.find(name);
  if (found == fingerprints_.end()) throw std::out_of_range("no test PKI fingerprint for " + name);
  return found->second;
}

std::string TestPki::SubjectPublicKeyHex(const std::string& name) const {
  FILE* file = std::fopen(CertificatePath(name).c_str(), "r");
  if (file == nullptr) throw std::runtime_error("no test PKI certificate " + name);
  const ScopedCertificate certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  // Checked after fclose, so the file is closed on this path too.
  if (!certificate) throw std::runtime_error("unreadable test PKI certificate " + name);
  return parlevox::SubjectPublicKeyHex(certificate.get());
}

const TestPki& GetTestPki() {
  // A local static: concurrent first calls wait for one MakePki, and if it throws, the next call
  // tries again.
  static const TestPki pki(MakePki());
  return pki;
}

KeyFingerprint Key(const std::string& name) {
  const std::optional<KeyFingerprint> key = ParseFingerprintHex(GetTestPki().Fingerprint(name));
  if (!key) throw std::runtime_error("no key fingerprint in the test PKI for " + name);
  return *key;
}

PinnedKeys PinnedIntermediate() {
  PinnedKeys keys;
  keys.issuer_keys = {Key("pinned-intermediate")};
  return keys;
}

}  // namespace parlevox::testing
