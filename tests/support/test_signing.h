// Signed installers for tests: zelvan-sign with the code-signing certificates
// of the test PKI (see test_pki.h).
#pragma once

#include <cstddef>
#include <string>

namespace parlevox::testing {

// Signs input into output. signer: "signer" (codeSigning usage),
// "signer-no-usage", "expired-signer", "untrusted-signer", or a server
// certificate such as "zelvan-llc" (serverAuth usage only). Throws
// std::runtime_error when zelvan-sign fails.
void SignWithTestPki(const std::string& input, const std::string& output, const std::string& signer = "signer");

// The same format with a signature that carries no signed attributes (the
// openssl command's -noattr): the signer signs the content's digest itself.
void SignWithoutAttributes(const std::string& input, const std::string& output);

// A forgery: program followed by the signature block (signature, trailer and
// magic) copied from signed, the signed form of a file of payload_size bytes.
std::string WithCopiedSignature(const std::string& program, const std::string& signed_file, std::size_t payload_size);

// The PEM bundle of roots that the test signers chain to ("[signature] trusted_roots").
std::string TestSigningRoots();

}  // namespace parlevox::testing
