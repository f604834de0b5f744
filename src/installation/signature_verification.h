// Accepts a downloaded installer only with a valid appended signature (see
// signature_trailer.h): the digest of the bytes before it matches, the chain
// reaches a trusted root at the current time, and the signer's certificate
// may sign code (codeSigning usage or no extended usage). The signer's name
// is not compared, revocation is not checked.
#pragma once

#include <string>

#include "installation/signature_check.h"
#include "platform/read_only_file.h"

namespace parlevox {

class StreamedDigest;

// The check of the open file's bytes with the roots of "[signature]
// trusted_roots" (a PEM bundle; the system's store when empty): accepted, or
// the reason for the refusal. Logs one line for every outcome, naming
// file.path(). streamed (may be null): the digest of the bytes as they were
// written into this file; when it covers the whole file, only the bytes after
// its last copy before the signature are read.
SignatureCheck CheckEmbeddedSignature(const ReadOnlyFile& file, const StreamedDigest* streamed);
SignatureCheck CheckEmbeddedSignature(const ReadOnlyFile& file, const StreamedDigest* streamed,
                                      const std::string& trusted_roots);

// The same, true when verified.
bool VerifyEmbeddedSignature(const ReadOnlyFile& file, const StreamedDigest* streamed);
// The same with the given roots.
bool VerifyEmbeddedSignature(const ReadOnlyFile& file, const StreamedDigest* streamed,
                             const std::string& trusted_roots);
// The file at the path, opened for the check.
bool VerifyEmbeddedSignature(const std::string& path);
bool VerifyEmbeddedSignature(const std::string& path, const std::string& trusted_roots);

}  // namespace parlevox
