#include "support/test_signing.h"

#include <map>
#include <stdexcept>

#include "support/process_runner.h"
#include "support/test_pki.h"

namespace parlevox::testing {

void SignWithTestPki(const std::string& input, const std::string& output, const std::string& signer) {
  static const std::map<std::string, std::string> kIssuers = {
      {"signer", "signing-intermediate"},         {"signer-no-usage", "signing-intermediate"},
      {"expired-signer", "signing-intermediate"}, {"untrusted-signer", "untrusted-root"},
      {"zelvan-llc", "pinned-intermediate"},
  };
  const TestPki& pki = GetTestPki();
  const auto issuer = kIssuers.find(signer);
  if (issuer == kIssuers.end()) throw std::runtime_error("no test signer " + signer);
  const ProcessResult result =
      RunProcess({BuiltProgram("zelvan-sign"), "--cert", pki.CertificatePath(signer), "--key",
                  pki.Path(signer + ".key"), "--chain", pki.CertificatePath(issuer->second), input, output});
  if (result.exit_code != 0) throw std::runtime_error("zelvan-sign failed: " + result.err);
}

std::string WithCopiedSignature(const std::string& program, const std::string& signed_file, std::size_t payload_size) {
  return program + signed_file.substr(payload_size);
}

std::string TestSigningRoots() { return GetTestPki().CertificatePath("root"); }

}  // namespace parlevox::testing
