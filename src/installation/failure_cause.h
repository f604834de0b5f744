// Why a download attempt, or a whole installation, failed: one kind of a
// small closed set and the few values it names. Said in stable English words
// for the run log, the report log and a silent run's stderr, and in the
// user's language, with one sentence of advice, for the wizard and its
// terminal face.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installation/signature_check.h"
#include "tls/tls_refusal.h"

namespace parlevox {

enum class FailureKind {
  kNameNotResolved,          // subject: the host
  kConnectionRefused,        // subject: the host and port (refused or unreachable)
  kTlsRefused,               // tls_refusal; subject: OpenSSL's reason for an untrusted chain
  kProxyRefused,             // subject: the proxy; number: its status (0 when it did not answer)
  kProxyAsksForCredentials,  // subject: the proxy
  kProxyRefusedCredentials,  // subject: the proxy
  kStalled,                  // number: the seconds without progress
  kConnectionCut,            //
  kHttpStatus,               // number: the status
  kSizeMismatch,             //
  kSignatureRefused,         // signature_refusal
  kDiskFull,                 // subject: the path
  kNotWritable,              // subject: the path
  kInstallerExited,          // number: the exit code
  kInstallerSignal,          // number: the signal
  kTransferFailed,           // number: libcurl's code; subject: its message
  kUnexpected,               // subject: what went wrong
};

struct FailureCause {
  FailureKind kind = FailureKind::kUnexpected;
  std::string subject;
  long number = 0;
  TlsRefusal tls_refusal = TlsRefusal::kUntrustedChain;
  SignatureRefusal signature_refusal = SignatureRefusal::kRefused;
  // The download's bytes, for the kinds where they tell how far it got.
  std::optional<std::uint64_t> received_bytes;
  std::optional<std::uint64_t> expected_bytes;  // nullopt: no size was announced
};

// A cause of the kind, naming subject and number.
FailureCause MakeFailureCause(FailureKind kind, std::string subject = {}, long number = 0);

// "stalled, no data for 60 s [received 1048576 of 3794182 bytes]": the
// stable words of the run log.
std::string DescribeFailure(const FailureCause& cause);
// The same in a language of the text table ("en", "ru", "tr", "uk").
std::string DescribeFailure(const FailureCause& cause, std::string_view language);
// One sentence of what to do about it, in the language; a refused signature
// names the maker's support address.
std::string FailureAdvice(const FailureCause& cause, std::string_view language);

// The kind for a failed write or creation: disk full for ENOSPC and EDQUOT,
// not writable otherwise.
FailureCause FileFailure(int error, const std::string& path);

}  // namespace parlevox
