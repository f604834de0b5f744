/*
 * Decides whether an open installer carries an appended signature that verifies, and logs the
 * outcome. Once a file is open, the public overloads lead to Check, which reads the signature,
 * checks the signers' certificates and only then digests the payload, so a file refused for its
 * signature costs no payload read. Each step returns a Verdict, and the first that is not verified
 * ends the check. The steps share OpenSSL's error queue, which is read and cleared when a failure
 * is reported.
 */
#include "installation/signature_verification.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "base/logging.h"
#include "installation/signed_file.h"
#include "installation/streamed_digest.h"
#include "system/openssl_owners.h"
#include "system/settings.h"

namespace parlevox {
namespace {

// What WinVerifyTrust called TRUST_E_NOSIGNATURE: nothing that looks like a signature.
constexpr unsigned long kNoSignatureCode = 0x800B0100;

enum class Outcome { kVerified, kNotSigned, kUnreadable, kDistrusted, kNotTrusted, kFailed };

// Holds two separate answers: outcome picks the log line, refusal is what the caller gets. The
// defaults mean verified, so a plain {} is success and a failure has to set both.
struct Verdict {
  Outcome outcome = Outcome::kVerified;
  unsigned long code = 0;
  std::string text;
  SignatureRefusal refusal = SignatureRefusal::kNone;
};

Verdict Failed(unsigned long code, std::string text, SignatureRefusal refusal = SignatureRefusal::kInvalid) {
  return {Outcome::kFailed, code, std::move(text), refusal};
}
Verdict Unreadable(int error) {
  return {Outcome::kUnreadable, static_cast<unsigned long>(error), {}, SignatureRefusal::kUnreadable};
}

// What a failed chain check says about the signer.
SignatureRefusal ChainRefusal(int error) {
  // An error not listed counts as an untrusted signer, so an unfamiliar code still refuses.
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return SignatureRefusal::kExpiredSigner;
    case X509_V_ERR_INVALID_PURPOSE:
      return SignatureRefusal::kWrongUsage;
    default:
      return SignatureRefusal::kUntrustedSigner;
  }
}

// The newest OpenSSL error with what was being done.
Verdict OpenSslFailure(const char* what) {
  // An empty queue gives code 0 and only the caller's words. The queue is cleared below so that a
  // later failure does not report this error as its own.
  const unsigned long code = ERR_peek_last_error();
  std::string text = what;
  if (code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof(reason));
    text += std::string(": ") + reason;
  }
  ERR_clear_error();
  return Failed(code, text);
}

ScopedCertificateStore LoadTrustedRoots(const std::string& trusted_roots) {
  ScopedCertificateStore store(X509_STORE_new());
  if (!store) return store;
  const int loaded = trusted_roots.empty() ? X509_STORE_set_default_paths(store.get())
                                           : X509_STORE_load_file(store.get(), trusted_roots.c_str());
  // OpenSSL's error stays in the queue for the caller to report.
  if (loaded != 1) store.reset();
  return store;
}

// The chains that do not end in a trusted root.
bool MissesTrustedRoot(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

// The certificates are those carried by the signature: they may fill in the chain between signer
// and root, but only the store makes a root trusted.
Verdict CheckSigner(X509_STORE* store, X509* signer, STACK_OF(X509) * certificates) {
  ScopedCertificateStoreContext context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store, signer, certificates) != 1) {
    return OpenSslFailure("the certificate check cannot start");
  }
  if (X509_verify_cert(context.get()) != 1) {
    const int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    // Outcome and refusal are derived separately. An expired certificate, error 10, is no missing
    // root, so the outcome is kFailed, logged as 0xa, while ChainRefusal gives kExpiredSigner.
    const Outcome outcome = error == X509_V_ERR_CERT_REJECTED ? Outcome::kDistrusted
                            : MissesTrustedRoot(error)        ? Outcome::kNotTrusted
                                                              : Outcome::kFailed;
    return {outcome, static_cast<unsigned long>(error), X509_verify_cert_error_string(error), ChainRefusal(error)};
  }
  const std::uint32_t extensions = X509_get_extension_flags(signer);
  // The context was given no purpose, so the chain check did not ask for code signing. An absent
  // extension sets no limit and passes; a present one must include the usage.
  const bool code_usage = (extensions & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN);
  const bool signing_key = (extensions & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE);
  if (!code_usage || !signing_key) {
    return Failed(X509_V_ERR_INVALID_PURPOSE, X509_verify_cert_error_string(X509_V_ERR_INVALID_PURPOSE),
                  SignatureRefusal::kWrongUsage);
  }
  return {};
}

// The payload's digest in a digest BIO, as the signers' check takes it. When
// the stream holds exactly this file's bytes it is finished from the stream's
// last copy before the payload's end; otherwise the payload is read whole.
Verdict DigestPayload(SignedFile& file, const StreamedDigest* streamed, ScopedBio* digest) {
  const SignatureLocation& location = file.location();
  // The three parts make up the whole file. A stream of another length cannot be this file, so its
  // state must not be used.
  const std::uint64_t file_size = location.payload_size + location.signature_size + kSignatureTrailerSize;
  std::uint64_t from = 0;
  const ScopedDigestContext state = streamed != nullptr && streamed->Covers(file_size)
                                        ? streamed->StateBefore(location.payload_size, &from)
                                        : NewSha256();
  if (!state) return OpenSslFailure("the digest cannot start");
  int error = 0;
  const bool digested = file.ReadPayload(
      from, [&state](const char* data, std::size_t size) { return EVP_DigestUpdate(state.get(), data, size) == 1; },
      &error);
  // ReadPayload leaves error at 0 when the digest callback stopped it, which tells an OpenSSL
  // failure from a read failure.
  if (!digested) return error == 0 ? OpenSslFailure("the digest failed") : Unreadable(error);
  // The signers' check takes its digest from a digest BIO. No payload passes through this one: it
  // is set up for SHA-256, then its context is overwritten with the state computed above.
  digest->reset(BIO_new(BIO_f_md()));
  ScopedBio sink(BIO_new(BIO_s_null()));
  EVP_MD_CTX* context = nullptr;
  if (!*digest || !sink || BIO_set_md(digest->get(), EVP_sha256()) != 1 ||
      BIO_get_md_ctx(digest->get(), &context) != 1 || EVP_MD_CTX_copy_ex(context, state.get()) != 1) {
    return OpenSslFailure("the digest cannot start");
  }
  BIO_push(digest->get(), sink.release());
  return {};
}

Verdict Check(const ReadOnlyFile& opened, const StreamedDigest* streamed, const std::string& trusted_roots) {
  SignedFile file(opened);
  int error = 0;
  const SignedFile::Result read = file.ReadSignature(&error);
  if (read == SignedFile::Result::kNoSignature) {
    return {Outcome::kNotSigned, kNoSignatureCode, {}, SignatureRefusal::kUnsigned};
  }
  if (read == SignedFile::Result::kReadError) return Unreadable(error);

  const std::string& der = file.signature();
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  ScopedCms cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  if (!cms) return OpenSslFailure("the signature cannot be read");
  // Parsing moves the cursor past what it read, so bytes left over within the stated length are
  // refused. So is a signature that brings its own content instead of covering the file's bytes.
  if (cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size() ||
      OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1) {
    return Failed(0, "not a detached PKCS#7 signature");
  }
  const ScopedCertificateStore store = LoadTrustedRoots(trusted_roots);
  if (!store) {
    Verdict verdict = OpenSslFailure("the trusted roots cannot be loaded");
    // Replaces the default kInvalid: without roots the signature itself has not been judged.
    verdict.refusal = SignatureRefusal::kUntrustedSigner;
    return verdict;
  }
  const ScopedCertificates certificates(CMS_get1_certs(cms.get()));
  // Pairs signers with the embedded certificates. One without a match does not fail here; its
  // certificate stays null and is refused in the loop.
  if (CMS_set1_signers_certs(cms.get(), nullptr, 0) < 0) return OpenSslFailure("the signer cannot be found");
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  // Needed for more than the message: with no signers both loops below would be skipped and the
  // file accepted.
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) <= 0) return Failed(0, "no signer");

  // Every signer has to pass; a good one does not make up for a bad one.
  for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
    CMS_SignerInfo* signer_info = sk_CMS_SignerInfo_value(signers, i);
    X509* signer = nullptr;
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(signer_info, nullptr, &signer, &digest, nullptr);
    if (signer == nullptr) return Failed(0, "the signer's certificate is missing");
    const ASN1_OBJECT* digest_type = nullptr;
    X509_ALGOR_get0(&digest_type, nullptr, nullptr, digest);
    // DigestPayload computes SHA-256 only, so another digest could not be compared.
    if (OBJ_obj2nid(digest_type) != NID_sha256) return Failed(0, "the digest is not SHA-256");
    if (Verdict verdict = CheckSigner(store.get(), signer, certificates.get()); verdict.outcome != Outcome::kVerified) {
      return verdict;
    }
    // Signed attributes are what the signature covers when present, so it can be verified before
    // the payload is read. Without them the count is -1 and the signature is left to the content
    // check below.
    if (CMS_signed_get_attr_count(signer_info) >= 0 && CMS_SignerInfo_verify(signer_info) != 1) {
      return OpenSslFailure("the signature does not verify");
    }
  }

  ScopedBio digest;
  if (Verdict verdict = DigestPayload(file, streamed, &digest); verdict.outcome != Outcome::kVerified) return verdict;
  for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
    // Compares the digest with the signed attributes, or without them verifies the signature over
    // it. It works on a copy of the BIO's state, so one digest serves all signers.
    if (CMS_SignerInfo_verify_content(sk_CMS_SignerInfo_value(signers, i), digest.get()) != 1) {
      Verdict verdict = OpenSslFailure("the file does not match its signature");
      verdict.refusal = SignatureRefusal::kDigestMismatch;
      return verdict;
    }
  }
  return {};
}

void LogVerdict(const std::string& path, const Verdict& verdict) {
  const char* file = path.c_str();
  switch (verdict.outcome) {
    case Outcome::kVerified:
      LogLine("VerifyEmbeddedSignature: The file \"%s\" is signed and the signature was verified.", file);
      return;
    case Outcome::kNotSigned:
      LogLine("VerifyEmbeddedSignature: The file \"%s\" is not signed. Error: 0x%lx.", file, verdict.code);
      return;
    case Outcome::kUnreadable:
      LogLine(
          "VerifyEmbeddedSignature: An unknown error 0x%lx occurred trying to verify the signature of the \"%s\" file.",
          verdict.code, file);
      return;
    case Outcome::kDistrusted:
      LogLine("VerifyEmbeddedSignature: The signature is present, but specifically disallowed.");
      return;
    case Outcome::kNotTrusted:
      LogLine("VerifyEmbeddedSignature: The signature is present, but not trusted.");
      return;
    case Outcome::kFailed:
      LogLine("VerifyEmbeddedSignature for file '%s': Error is: 0x%lx. [%s]", file, verdict.code, verdict.text.c_str());
      return;
  }
}

}  // namespace

SignatureCheck CheckEmbeddedSignature(const ReadOnlyFile& file, const StreamedDigest* streamed) {
  return CheckEmbeddedSignature(file, streamed, GetSettings().signature_trusted_roots);
}

SignatureCheck CheckEmbeddedSignature(const ReadOnlyFile& file, const StreamedDigest* streamed,
                                      const std::string& trusted_roots) {
  const Verdict verdict = Check(file, streamed, trusted_roots);
  LogVerdict(file.path(), verdict);
  // Converts to a SignatureCheck, which accepts on kNone alone, whatever the outcome says.
  return verdict.refusal;
}

bool VerifyEmbeddedSignature(const ReadOnlyFile& file, const StreamedDigest* streamed) {
  return VerifyEmbeddedSignature(file, streamed, GetSettings().signature_trusted_roots);
}

bool VerifyEmbeddedSignature(const ReadOnlyFile& file, const StreamedDigest* streamed,
                             const std::string& trusted_roots) {
  return CheckEmbeddedSignature(file, streamed, trusted_roots).accepted();
}

bool VerifyEmbeddedSignature(const std::string& path) {
  return VerifyEmbeddedSignature(path, GetSettings().signature_trusted_roots);
}

bool VerifyEmbeddedSignature(const std::string& path, const std::string& trusted_roots) {
  ReadOnlyFile file;
  int error = 0;
  if (!file.Open(path, &error)) {
    // Check is not reached for a file that does not open, so the outcome is logged here.
    LogVerdict(path, Unreadable(error));
    return false;
  }
  return VerifyEmbeddedSignature(file, nullptr, trusted_roots);
}

}  // namespace parlevox
