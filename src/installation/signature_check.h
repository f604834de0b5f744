// What a signature check of a complete installer decided, with the reason
// for a refusal.
#pragma once

namespace parlevox {

enum class SignatureRefusal {
  kNone,             // accepted
  kUnsigned,         // no signature at all
  kDigestMismatch,   // the bytes are not those that were signed
  kUntrustedSigner,  // the signer's chain reaches no trusted root
  kExpiredSigner,    // a certificate of the chain is outside its validity
  kWrongUsage,       // the signer's certificate may not sign code
  kInvalid,          // the signature itself is malformed or does not verify
  kUnreadable,       // the file could not be read
  kRefused,          // refused for a reason the checker did not give
};

class SignatureCheck {
 public:
  // A checker that only says yes or no: refused, with no reason given.
  SignatureCheck(bool accepted) : refusal_(accepted ? SignatureRefusal::kNone : SignatureRefusal::kRefused) {}
  SignatureCheck(SignatureRefusal refusal) : refusal_(refusal) {}

  bool accepted() const { return refusal_ == SignatureRefusal::kNone; }
  explicit operator bool() const { return accepted(); }
  SignatureRefusal refusal() const { return refusal_; }

 private:
  SignatureRefusal refusal_;
};

}  // namespace parlevox
