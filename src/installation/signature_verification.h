// Accepts a downloaded installer only with a valid appended signature (see
// signature_trailer.h): the digest of the bytes before it matches, the chain
// reaches a trusted root at the current time, and the signer's certificate
// may sign code (codeSigning usage or no extended usage). The signer's name
// is not compared, revocation is not checked.
#pragma once

#include <string>

namespace parlevox {

// The check with the roots of "[signature] trusted_roots" (a PEM bundle; the
// system's store when empty). True when verified. Logs one line for every outcome.
bool VerifyEmbeddedSignature(const std::string& path);
// The same with the given roots.
bool VerifyEmbeddedSignature(const std::string& path, const std::string& trusted_roots);

}  // namespace parlevox
