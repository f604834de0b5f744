// The causes of a failed installation in the log's stable words and in the
// four languages, with their advice; and the pauses between attempts.
#include "installation/failure_cause.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>

#include "base/text.h"
#include "installation/attempt_failure.h"
#include "installation/distribution_download.h"
#include "network/retry_after.h"
#include "system/localized_text.h"

namespace parlevox::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The loops below pair each of these with every entry of kCauses, so a language added here is
// checked against all of them at once.
constexpr const char* kLanguages[] = {"en", "ru", "tr", "uk"};

FailureCause Tls(TlsRefusal refusal, std::string detail = {}) {
  FailureCause cause = MakeFailureCause(FailureKind::kTlsRefused, std::move(detail));
  cause.tls_refusal = refusal;
  return cause;
}

FailureCause Signature(SignatureRefusal refusal) {
  FailureCause cause = MakeFailureCause(FailureKind::kSignatureRefused);
  cause.signature_refusal = refusal;
  return cause;
}

// Works on its own copy and returns it, so it can wrap a MakeFailureCause call inside a table.
// Without an expected size the words drop the "of" part: "received 1000 bytes" instead of
// "received 10 of 20 bytes".
FailureCause WithBytes(FailureCause cause, std::uint64_t received, std::optional<std::uint64_t> expected) {
  cause.received_bytes = received;
  cause.expected_bytes = expected;
  return cause;
}

// The words are compared in full, because they have to stay stable in the log. The advice is
// compared only at its start, so the rest of a sentence can be reworded without touching the
// table.
struct Described {
  FailureCause cause;
  const char* words;
  const char* advice;  // the start of the English advice
};

// The number passed to MakeFailureCause takes its meaning from the kind: a proxy's answer, seconds
// without data, an HTTP status, an exit code, a signal or a curl code. For kProxyRefused, 403
// reads "answered 403", while 0 means there was no answer and changes the words to "proxy
// unreachable". The table is filled during static initialisation, so MakeFailureCause must not
// depend on run-time initialised globals of other source files.
const Described kCauses[] = {
    {MakeFailureCause(FailureKind::kNameNotResolved, "download.example"), "name not resolved [download.example]",
     "Check your"},
    {MakeFailureCause(FailureKind::kConnectionRefused, "127.0.0.1:1"),
     "connection refused or unreachable [127.0.0.1:1]", "Check your Internet"},
    {Tls(TlsRefusal::kUntrustedChain, "certificate has expired"),
     "TLS refused: untrusted chain [certificate has expired]", "The secure connection"},
    {Tls(TlsRefusal::kOrganisation), "TLS refused: organisation not Zelvan", "The secure connection"},
    {Tls(TlsRefusal::kPinnedKey), "TLS refused: key not pinned", "The secure connection"},
    {Tls(TlsRefusal::kHostName), "TLS refused: host name mismatch", "The secure connection"},
    {MakeFailureCause(FailureKind::kProxyRefused, "http://127.0.0.1:3128", 403),
     "proxy refused the connection [http://127.0.0.1:3128 answered 403]", "Check your Internet connection and proxy"},
    {MakeFailureCause(FailureKind::kProxyRefused, "http://127.0.0.1:3128", 0),
     "proxy unreachable [http://127.0.0.1:3128]", "Check your Internet connection and proxy"},
    {MakeFailureCause(FailureKind::kProxyAsksForCredentials, "http://127.0.0.1:3128"),
     "proxy asks for credentials [http://127.0.0.1:3128]", "Check the user name and password"},
    {MakeFailureCause(FailureKind::kProxyRefusedCredentials, "http://127.0.0.1:3128"),
     "proxy refused the credentials [http://127.0.0.1:3128]", "Check the user name and password"},
    {WithBytes(MakeFailureCause(FailureKind::kStalled, {}, 60), 1048576, 3794182),
     "stalled, no data for 60 s [received 1048576 of 3794182 bytes]", "Check your Internet"},
    {WithBytes(MakeFailureCause(FailureKind::kConnectionCut), 1000, std::nullopt),
     "connection cut [received 1000 bytes]", "Check your Internet"},
    {MakeFailureCause(FailureKind::kHttpStatus, {}, 503), "HTTP status 503", "The download server"},
    {WithBytes(MakeFailureCause(FailureKind::kSizeMismatch), 10, 20), "size mismatch [received 10 of 20 bytes]",
     "The download server"},
    {Signature(SignatureRefusal::kUnsigned), "signature refused: unsigned", "The downloaded file"},
    {Signature(SignatureRefusal::kDigestMismatch), "signature refused: digest mismatch", "The downloaded file"},
    {Signature(SignatureRefusal::kUntrustedSigner), "signature refused: untrusted signer", "The downloaded file"},
    {Signature(SignatureRefusal::kExpiredSigner), "signature refused: expired signer", "The downloaded file"},
    {Signature(SignatureRefusal::kWrongUsage), "signature refused: wrong usage", "The downloaded file"},
    {Signature(SignatureRefusal::kInvalid), "signature refused: invalid signature", "The downloaded file"},
    {Signature(SignatureRefusal::kUnreadable), "signature refused: file unreadable", "The downloaded file"},
    {Signature(SignatureRefusal::kRefused), "signature refused", "The downloaded file"},
    {MakeFailureCause(FailureKind::kDiskFull, "/cache/x.exe"), "disk full [/cache/x.exe]", "Free some disk space"},
    {MakeFailureCause(FailureKind::kNotWritable, "/cache/x/"), "not writable [/cache/x/]",
     "Make sure that your cache folder"},
    {MakeFailureCause(FailureKind::kInstallerExited, {}, 3), "installer exited with 3", "Run the installation again"},
    {MakeFailureCause(FailureKind::kInstallerSignal, {}, 9), "installer ended by signal 9",
     "Run the installation again"},
    {MakeFailureCause(FailureKind::kTransferFailed, "Maximum (50) redirects followed", 47),
     "transfer failed [curl 47: Maximum (50) redirects followed]", "Check your Internet"},
    {MakeFailureCause(FailureKind::kUnexpected, "Unknown error"), "unexpected error [Unknown error]",
     "Run the installation"},
};

TEST(FailureCauseTest, EachCauseHasItsStableWordsAndAdvice) {
  for (const Described& described : kCauses) {
    SCOPED_TRACE(described.words);
    EXPECT_EQ(DescribeFailure(described.cause), described.words);
    // Leaving the language out must give the same text as "en", so that changing the default
    // cannot change the log.
    EXPECT_EQ(DescribeFailure(described.cause, "en"), described.words);
    const std::string advice = FailureAdvice(described.cause, "en");
    EXPECT_TRUE(advice.starts_with(described.advice)) << advice;
  }
}

// Every language has its own words for every cause, with the values in them.
TEST(FailureCauseTest, EveryLanguageSaysEveryCauseWithItsValues) {
  for (const Described& described : kCauses) {
    for (const char* language : kLanguages) {
      const std::string words = DescribeFailure(described.cause, language);
      const std::string advice = FailureAdvice(described.cause, language);
      SCOPED_TRACE(std::string(language) + ": " + words + " / " + advice);
      for (const std::string& text : {words, advice}) {
        // Text that comes back from SanitizeUtf8 unchanged had nothing in it to repair, which
        // catches a translation with broken encoding.
        EXPECT_EQ(SanitizeUtf8(text), text);
        EXPECT_EQ(text.find("{["), std::string::npos);
        // A percent sign left over means a placeholder such as %1 got no value. For this check to
        // hold, neither the translations nor the values in kCauses may contain a literal percent
        // sign.
        EXPECT_EQ(text.find('%'), std::string::npos);
      }
      // The subject has to appear unaltered in every language, since a host, path or proxy address
      // is of use only if it can be copied as it stands.
      if (!described.cause.subject.empty()) {
        EXPECT_NE(words.find(described.cause.subject), std::string::npos);
      }
      // Counts are looked for as plain digits, for example 1048576, so a translation must not
      // group them by thousands.
      if (described.cause.received_bytes) {
        EXPECT_NE(words.find(std::to_string(*described.cause.received_bytes)), std::string::npos);
      }
      // The conversion to std::string makes this compare the characters; two const char pointers
      // would be compared by address. English is left out because it would be compared with
      // itself.
      if (language != std::string("en")) {
        EXPECT_NE(advice, FailureAdvice(described.cause, "en"));
      }
    }
  }
}

// The advice for a refused signature names the support site's installation help.
TEST(FailureCauseTest, ARefusedSignatureNamesTheSupportAddress) {
  for (const char* language : kLanguages) {
    const std::string link = LocalizedText(10, language);
    // Takes what follows the first blank. Without a blank, find gives npos, and npos + 1 wraps to
    // 0, so the whole text is kept and the check below decides whether it is an address.
    const std::string address = link.substr(link.find(' ') + 1);
    ASSERT_TRUE(address.starts_with("https://")) << link;
    EXPECT_NE(FailureAdvice(Signature(SignatureRefusal::kUnsigned), language).find(address), std::string::npos)
        << language;
  }
}

TEST(FailureCauseTest, AFullDiskIsToldApartFromAFolderThatCannotBeWritten) {
  EXPECT_EQ(FileFailure(ENOSPC, "/c/f").kind, FailureKind::kDiskFull);
  // An exhausted quota counts as a full disk, because freeing space helps in both cases. The
  // errors in the loop below, even an I/O error, count as not writable.
  EXPECT_EQ(FileFailure(EDQUOT, "/c/f").kind, FailureKind::kDiskFull);
  for (int error : {EACCES, EROFS, EPERM, ENOTDIR, EIO})
    EXPECT_EQ(FileFailure(error, "/c/f").kind, FailureKind::kNotWritable);
  EXPECT_EQ(FileFailure(ENOSPC, "/c/f").subject, "/c/f");
}

TEST(FailureCauseTest, PlaceholdersAreFilledInOrderAndOnlyWhereThereAreValues) {
  // Values are chosen by the number after the percent sign and not by position, so a translation
  // can change their order.
  EXPECT_EQ(FillPlaceholders("%2 of %1", {"a", "b"}), "b of a");
  // Inserted text is not searched again: %1 becomes "x%2" and that %2 stays. There is no third
  // value, so %3 stays too, and a double percent sign is not shortened to one.
  EXPECT_EQ(FillPlaceholders("%1%%3", {"x%2"}), "x%2%%3");
  EXPECT_EQ(FillPlaceholders("100%", {"a"}), "100%");
}

TEST(RetryAfterTest, SecondsOrADate) {
  const std::time_t now = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
  struct Case {
    const char* value;
    std::optional<seconds> wait;
  };
  // All three HTTP date forms are accepted and measured against now: 22:13:50 less 22:13:20 gives
  // 30 s. A number too large to hold becomes the longest wait and is not refused. Zero and nullopt
  // must stay apart, since zero is a valid request to come back at once and nullopt means there
  // was no usable request.
  const Case cases[] = {
      {"2", seconds(2)},
      {" 120 ", seconds(120)},
      {"0", seconds(0)},
      {"Tue, 14 Nov 2023 22:13:50 GMT", seconds(30)},
      {"Tuesday, 14-Nov-23 22:14:20 GMT", seconds(60)},
      {"Tue Nov 14 22:13:25 2023", seconds(5)},
      {"Tue, 14 Nov 2023 22:00:00 GMT", seconds(0)},  // already past
      {"99999999999999999999999", seconds::max()},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"2.5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRetryAfter(c.value, now), c.wait) << c.value;
}

// The header name is stored in lower case, the spelling PauseAfter has to look up. Status 0 stands
// for a connection that brought no answer.
HttpResponse Answer(long status, std::optional<std::string> retry_after = std::nullopt) {
  HttpResponse response;
  response.status_code = status;
  if (retry_after) response.headers["retry-after"] = *retry_after;
  return response;
}

TEST(RetryPauseTest, ABusyServerIsGivenTheTimeItAsksForUpToAMinute) {
  const std::time_t now = 1700000000;
  struct Case {
    long status;
    const char* retry_after;
    milliseconds wait;
  };
  // 3600 is cut to 60 s, and the date lies 10 s after now. A "0" gives no wait but still counts as
  // asked for by the server, which the server_asked check below confirms.
  const Case cases[] = {
      {503, "2", seconds(2)},      {429, "7", seconds(7)},
      {503, "3600", seconds(60)},  {503, "Tue, 14 Nov 2023 22:13:30 GMT", seconds(10)},
      {503, "0", milliseconds(0)},
  };
  for (const Case& c : cases) {
    const FailureCause cause = MakeFailureCause(FailureKind::kHttpStatus, {}, c.status);
    // Both ends of the jitter range must give the same wait: a time named by the server is neither
    // shortened nor stretched, and the second attempt does not double it.
    for (double jitter : {0.0, 1.0}) {
      const RetryPause pause = PauseAfter(cause, Answer(c.status, c.retry_after), 2, jitter, now);
      EXPECT_EQ(pause.wait, c.wait) << c.status << " " << c.retry_after;
      EXPECT_TRUE(pause.server_asked);
    }
  }
}

// After server errors and connections that could not be made: about 1, 2,
// 4 s, never less than half or more than one and a half of that.
TEST(RetryPauseTest, OtherServerErrorsAndRefusedConnectionsWaitALittleLongerEachTime) {
  const std::time_t now = 1700000000;
  // The 503 with "soon" shows that an unreadable header is treated like a missing one. 429 belongs
  // here as well, although it is a 4xx status; 404, tested further down, gets no pause.
  const std::pair<FailureCause, HttpResponse> failures[] = {
      {MakeFailureCause(FailureKind::kHttpStatus, {}, 500), Answer(500)},
      {MakeFailureCause(FailureKind::kHttpStatus, {}, 503), Answer(503, "soon")},
      {MakeFailureCause(FailureKind::kHttpStatus, {}, 429), Answer(429)},
      {MakeFailureCause(FailureKind::kConnectionRefused, "h:1"), Answer(0)},
      {MakeFailureCause(FailureKind::kNameNotResolved, "h"), Answer(0)},
      {MakeFailureCause(FailureKind::kProxyRefused, "p", 0), Answer(0)},
  };
  for (const auto& [cause, response] : failures) {
    SCOPED_TRACE(DescribeFailure(cause));
    for (int attempt = 1; attempt <= 3; ++attempt) {
      // The shift doubles the pause with each attempt: 1000, 2000 and 4000 ms. Attempts count from
      // 1, and an attempt of 0 would make the shift negative.
      const milliseconds base(1000 << (attempt - 1));
      // Jitter 0, 0.5 and 1 give half, the whole and one and a half times the base. For the third
      // attempt that is 2000, 4000 and 6000 ms.
      EXPECT_EQ(PauseAfter(cause, response, attempt, 0.0, now).wait, base / 2);
      EXPECT_EQ(PauseAfter(cause, response, attempt, 0.5, now).wait, base);
      EXPECT_EQ(PauseAfter(cause, response, attempt, 1.0, now).wait, base * 3 / 2);
      EXPECT_FALSE(PauseAfter(cause, response, attempt, 0.5, now).server_asked);
      // "[distribution] retry_pause_ms" sets the first pause; the later ones double it.
      const milliseconds set_base(20 << (attempt - 1));
      // With a first pause of 20 ms the third attempt has a base of 80 ms, so its wait lies
      // between 40 and 120 ms.
      EXPECT_EQ(PauseAfter(cause, response, attempt, 0.0, now, milliseconds(20)).wait, set_base / 2);
      EXPECT_EQ(PauseAfter(cause, response, attempt, 1.0, now, milliseconds(20)).wait, set_base * 3 / 2);
    }
  }
}

// The two download settings: whole numbers in their range, blanks around
// them allowed; anything else gives the default.
TEST(DownloadSettingsTest, WholeNumbersInRangeOrTheDefault) {
  // One text is tried on both settings because their upper limits differ: the stall time goes up
  // to 86400 s, the pause to 60000 ms. So "60001" is kept for the first and gives the default of
  // 1000 for the second. Zero is below both ranges and does not switch anything off.
  const struct {
    std::string text;
    long long stall_seconds;
    long long retry_pause_ms;
  } cases[] = {
      {"1", 1, 1},
      {" 30 ", 30, 30},
      {"60000", 60000, 60000},
      {"60001", 60001, 1000},
      {"86400", 86400, 1000},
      {"86401", 60, 1000},
      {"0", 60, 1000},
      {"-5", 60, 1000},
      {"", 60, 1000},
      {"12s", 60, 1000},
      {"1.5", 60, 1000},
      {"99999999999999999999999", 60, 1000},
  };
  for (const auto& c : cases) {
    // The brackets in the message make blanks and an empty text visible when a case fails.
    EXPECT_EQ(LoggingStallTimeSetting(c.text).count(), c.stall_seconds) << "[" << c.text << "]";
    EXPECT_EQ(LoggingRetryPauseSetting(c.text).count(), c.retry_pause_ms) << "[" << c.text << "]";
  }
}

TEST(RetryPauseTest, ACutStalledOrRefusedDownloadGoesOnAtOnce) {
  // None of these is helped by waiting longer: the server was reached, and the transfer broke off
  // or the result was refused.
  const FailureCause causes[] = {WithBytes(MakeFailureCause(FailureKind::kConnectionCut), 10, 20),
                                 WithBytes(MakeFailureCause(FailureKind::kStalled, {}, 60), 10, 20),
                                 MakeFailureCause(FailureKind::kHttpStatus, {}, 404),
                                 Signature(SignatureRefusal::kDigestMismatch), Tls(TlsRefusal::kPinnedKey)};
  for (const FailureCause& cause : causes) {
    // Jitter is at its highest, so a pause that was merely short would show up here; the wait must
    // be exactly zero. The time 0 does not matter, as no answer carries a Retry-After date.
    EXPECT_EQ(PauseAfter(cause, Answer(cause.number), 1, 1.0, 0).wait, milliseconds(0)) << DescribeFailure(cause);
  }
}

}  // namespace
}  // namespace parlevox::testing
