/*
 * Turns a failure cause into a sentence for the log or the user, with a matching piece of advice,
 * and builds simple causes. The kind selects a numbered text, and the cause's subject and number
 * fill its placeholders. DescribeFailure adds the byte counts when there are any, while
 * FailureAdvice looks at the kind alone.
 */
#include "installation/failure_cause.h"

#include <cerrno>
#include <utility>

#include "system/localized_text.h"

namespace parlevox {
namespace {

// These numbers, like those in the functions below, are keys handed to LocalizedText, so changing
// one selects another entry.
constexpr int kSupportLink = 10;
constexpr int kReceivedOfText = 68;
constexpr int kReceivedText = 69;

// The enumerators are themselves text keys, which lets FailureAdvice pass an Advice straight to
// Text.
enum Advice {
  kCheckConnection = 70,
  kCheckProxyLogin = 71,
  kFreeDiskSpace = 72,
  kCheckCacheFolder = 73,
  kAskSupportSignature = 74,
  kTryLater = 75,
  kCheckInterception = 76,
  kRunAgain = 77,
};

int TlsText(TlsRefusal refusal) {
  switch (refusal) {
    case TlsRefusal::kUntrustedChain:
      return 42;
    case TlsRefusal::kOrganisation:
      return 43;
    case TlsRefusal::kPinnedKey:
      return 44;
    case TlsRefusal::kHostName:
      return 45;
  }
  // Stands for a value outside the enumeration and gives the same text as an untrusted chain.
  return 42;
}

int SignatureText(SignatureRefusal refusal) {
  switch (refusal) {
    case SignatureRefusal::kUnsigned:
      return 54;
    case SignatureRefusal::kDigestMismatch:
      return 55;
    case SignatureRefusal::kUntrustedSigner:
      return 56;
    case SignatureRefusal::kExpiredSigner:
      return 57;
    case SignatureRefusal::kWrongUsage:
      return 58;
    case SignatureRefusal::kInvalid:
      return 59;
    case SignatureRefusal::kUnreadable:
      return 60;
    // Neither value names a reason, so both get the general text 61.
    case SignatureRefusal::kNone:
    case SignatureRefusal::kRefused:
      break;
  }
  return 61;
}

// The views need to last only for the call, so callers may pass temporaries such as the result of
// std::to_string.
std::string Text(int key, std::string_view language, std::initializer_list<std::string_view> values = {}) {
  return FillPlaceholders(LocalizedText(key, language), values);
}

// What number stands for depends on the kind: it is printed as a curl code for kTransferFailed,
// and kinds whose text has no use for it ignore it.
std::string Summary(const FailureCause& cause, std::string_view language) {
  const std::string number = std::to_string(cause.number);
  switch (cause.kind) {
    case FailureKind::kNameNotResolved:
      return Text(40, language, {cause.subject});
    case FailureKind::kConnectionRefused:
      return Text(41, language, {cause.subject});
    case FailureKind::kTlsRefused: {
      std::string text = Text(TlsText(cause.tls_refusal), language);
      if (!cause.subject.empty()) text += " [" + cause.subject + "]";
      return text;
    }
    case FailureKind::kProxyRefused:
      // A number of 0 means there is none to show, so the text without that placeholder is chosen.
      return cause.number == 0 ? Text(47, language, {cause.subject}) : Text(46, language, {cause.subject, number});
    case FailureKind::kProxyAsksForCredentials:
      return Text(48, language, {cause.subject});
    case FailureKind::kProxyRefusedCredentials:
      return Text(49, language, {cause.subject});
    case FailureKind::kStalled:
      return Text(50, language, {number});
    case FailureKind::kConnectionCut:
      return Text(51, language);
    case FailureKind::kHttpStatus:
      return Text(52, language, {number});
    case FailureKind::kSizeMismatch:
      return Text(53, language);
    case FailureKind::kSignatureRefused:
      return Text(SignatureText(cause.signature_refusal), language);
    case FailureKind::kDiskFull:
      return Text(62, language, {cause.subject});
    case FailureKind::kNotWritable:
      return Text(63, language, {cause.subject});
    case FailureKind::kInstallerExited:
      return Text(64, language, {number});
    case FailureKind::kInstallerSignal:
      return Text(65, language, {number});
    case FailureKind::kTransferFailed:
      return Text(66, language, {"curl " + number + ": " + cause.subject});
    case FailureKind::kUnexpected:
      break;
  }
  return Text(67, language, {cause.subject});
}

// The last group of kinds is listed rather than left to a default; they share the advice to check
// the connection.
Advice AdviceFor(const FailureCause& cause) {
  switch (cause.kind) {
    case FailureKind::kProxyAsksForCredentials:
    case FailureKind::kProxyRefusedCredentials:
      return kCheckProxyLogin;
    case FailureKind::kTlsRefused:
      return kCheckInterception;
    case FailureKind::kHttpStatus:
    case FailureKind::kSizeMismatch:
      return kTryLater;
    case FailureKind::kSignatureRefused:
      return kAskSupportSignature;
    case FailureKind::kDiskFull:
      return kFreeDiskSpace;
    case FailureKind::kNotWritable:
      return kCheckCacheFolder;
    case FailureKind::kInstallerExited:
    case FailureKind::kInstallerSignal:
    case FailureKind::kUnexpected:
      return kRunAgain;
    case FailureKind::kNameNotResolved:
    case FailureKind::kConnectionRefused:
    case FailureKind::kProxyRefused:
    case FailureKind::kStalled:
    case FailureKind::kConnectionCut:
    case FailureKind::kTransferFailed:
      break;
  }
  return kCheckConnection;
}

// The support site's installation help, as its link entry names it ("info https://...").
std::string SupportAddress(std::string_view language) {
  // Cuts at the first blank, so an entry of a label and an address gives the address alone; an
  // entry without a blank is returned whole.
  const std::string link = LocalizedText(kSupportLink, language);
  const std::size_t blank = link.find(' ');
  return blank == std::string::npos ? link : link.substr(blank + 1);
}

}  // namespace

// The form used for the log, in English whatever language the user has.
std::string DescribeFailure(const FailureCause& cause) { return DescribeFailure(cause, "en"); }

std::string DescribeFailure(const FailureCause& cause, std::string_view language) {
  std::string text = Summary(cause, language);
  // The expected size is mentioned only next to a received count: without received_bytes the
  // summary stands alone, even if expected_bytes is set.
  if (!cause.received_bytes) return text;
  const std::string received = std::to_string(*cause.received_bytes);
  text += ' ';
  text += cause.expected_bytes ? Text(kReceivedOfText, language, {received, std::to_string(*cause.expected_bytes)})
                               : Text(kReceivedText, language, {received});
  return text;
}

std::string FailureAdvice(const FailureCause& cause, std::string_view language) {
  const Advice advice = AdviceFor(cause);
  // Only this advice takes a value, the address of the support page.
  if (advice == kAskSupportSignature) return Text(advice, language, {SupportAddress(language)});
  return Text(advice, language);
}

// A full disk and an exhausted quota (EDQUOT) count alike, since freeing space helps with both;
// any other error becomes kNotWritable. The error number is not kept in the cause, so a caller
// that needs it in the log has to write it there, as TryDownload does.
FailureCause FileFailure(int error, const std::string& path) {
  FailureCause cause;
  cause.kind = error == ENOSPC || error == EDQUOT ? FailureKind::kDiskFull : FailureKind::kNotWritable;
  cause.subject = path;
  return cause;
}

// Fills only these three fields; byte counts or a refusal reason are for the caller to add.
FailureCause MakeFailureCause(FailureKind kind, std::string subject, long number) {
  FailureCause cause;
  cause.kind = kind;
  cause.subject = std::move(subject);
  cause.number = number;
  return cause;
}

}  // namespace parlevox
