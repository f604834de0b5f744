/*
 * Produces signed files for tests by running zelvan-sign or the openssl command with keys from the
 * test PKI. Both signing functions throw when their tool fails. SignWithoutAttributes assembles
 * the signed layout itself: content, DER signature, then a trailer made from the signature's size.
 * WithCopiedSignature relies on that order, with everything after the payload being the signature
 * block.
 */
#include "support/test_signing.h"

#include <filesystem>
#include <map>
#include <stdexcept>

#include "installation/signature_trailer.h"
#include "support/process_runner.h"
#include "support/test_pki.h"

namespace parlevox::testing {

void SignWithTestPki(const std::string& input, const std::string& output, const std::string& signer) {
  // The issuer goes along as --chain, so each signer needs an entry here; an unlisted name throws
  // before any tool runs.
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

void SignWithoutAttributes(const std::string& input, const std::string& output) {
  const TestPki& pki = GetTestPki();
  // The detached signature needs a file of its own first, because its size must be known for the
  // trailer.
  const std::string der = output + ".der";
  const ProcessResult result =
      RunProcess({"/usr/bin/openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256", "-outform", "DER",
                  "-signer", pki.CertificatePath("signer"), "-inkey", pki.Path("signer.key"), "-certfile",
                  pki.CertificatePath("signing-intermediate"), "-in", input, "-out", der});
  if (result.exit_code != 0) throw std::runtime_error("openssl cms -sign failed: " + result.err);
  const std::string signature = ReadFileText(der);
  std::filesystem::remove(der);
  WriteFileText(output,
                ReadFileText(input) + signature + MakeSignatureTrailer(static_cast<std::uint32_t>(signature.size())));
}

std::string WithCopiedSignature(const std::string& program, const std::string& signed_file, std::size_t payload_size) {
  // With a payload of 1000 bytes in a signed file of 1500, the last 500 are appended. A
  // payload_size beyond the file's end throws std::out_of_range.
  return program + signed_file.substr(payload_size);
}

std::string TestSigningRoots() { return GetTestPki().CertificatePath("root"); }

}  // namespace parlevox::testing
