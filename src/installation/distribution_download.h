// Downloads the product installer into its file over verified HTTPS, with
// up to four attempts that resume from what the file already holds, a size
// check and the signature check. Runs on the setup manager's worker thread;
// the UI thread acts only through the SetupControl (stop, pause).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "installation/attempt_failure.h"
#include "installation/failure_cause.h"
#include "installation/setup_control.h"
#include "installation/setup_types.h"
#include "installation/signature_check.h"
#include "installation/streamed_digest.h"
#include "installation/written_file_hasher.h"
#include "network/http_response.h"
#include "platform/installer_file.h"
#include "platform/read_only_file.h"

namespace parlevox {

// Accepts or refuses (with its reason, or a plain false) the bytes of a
// complete file, read through the open file it is given. streamed, when not
// null, is the digest of the bytes as they were written into that very file.
using SignatureChecker = std::function<SignatureCheck(const ReadOnlyFile& file, const StreamedDigest* streamed)>;

// Opens the file at path for reading and lets the checker judge exactly those
// bytes (nothing streamed). Accepted with *file holding them open (always
// without a checker); refused, logged, otherwise (kUnreadable when the file
// cannot be opened).
SignatureCheck LoggingOpenAndCheck(const std::string& path, const SignatureChecker& checker, ReadOnlyFile* file);

// Asks the user for the credentials of the proxy, offering the user name;
// nullopt when they were not given.
using ProxyLoginQuestion = std::function<std::optional<ProxyLogin>(const std::string& proxy, const std::string& user)>;

// "[distribution] stall_seconds": a whole number of seconds from 1 to one
// day; the default (logged) otherwise.
std::chrono::seconds LoggingStallTimeSetting(const std::string& text);
// "[distribution] retry_pause_ms": a whole number of milliseconds from 1 to a
// minute; the default (logged) otherwise.
std::chrono::milliseconds LoggingRetryPauseSetting(const std::string& text);

class DistributionDownload {
 public:
  static constexpr int kAttempts = 4;
  static constexpr std::chrono::milliseconds kConnectTimeout{30000};
  // An attempt that receives less than this for the stall time has stalled.
  static constexpr long kStallFloorBytesPerSecond = 1024;
  static constexpr std::chrono::seconds kDefaultStallTime{60};
  // Received bytes are written in pieces of this size: fewer calls, and
  // larger pages in the file's cache, which make it quicker to remove.
  static constexpr std::size_t kWriteSize = 1u << 20;

  // events may be null; both must outlive the download.
  DistributionDownload(SetupEvents* events, SetupControl& control) : events_(events), control_(control) {}
  DistributionDownload(const DistributionDownload&) = delete;
  DistributionDownload& operator=(const DistributionDownload&) = delete;

  void set_stall_time(std::chrono::seconds time) { stall_time_ = time; }
  void set_first_retry_pause(std::chrono::milliseconds pause) { first_retry_pause_ = pause; }
  // Without a question, a proxy that asks for credentials ends the download.
  void set_login_question(ProxyLoginQuestion question) { login_question_ = std::move(question); }

  // Logs "Downloading <the address requested>", then TryDownload.
  bool DownloadFile(const std::string& base_url, const std::string& path, const std::string& target,
                    const HttpHeaders& headers, const SignatureChecker& signature_checker);

  // Deletes the target, then makes up to kAttempts attempts. An attempt
  // succeeds when the status is 200 or 206, the transfer ended without error
  // and the bytes received equal the size announced for the file (when one
  // was); then the file is opened for reading and the checker (when given)
  // judges those bytes: refused, the file is deleted and the next attempt
  // starts from nothing, with no size known. The file's SHA-256 is kept
  // while the bytes are written, read back through the same open file (an
  // attempt first hashes what the file already holds), and the checker is
  // given it with the file reopened from the writer's own descriptor. Any other failed attempt, a
  // stalled one included, is resumed with "Range". Only the body and length
  // of a 200 or 206 answer count; a 200 or 416 answer to "Range" empties the
  // file first. Each failed attempt logs its cause ("SetupManager: attempt 2
  // of 4 failed: ..."); before the next one it waits as PauseAfter says (a
  // busy server's wait raises OnNotify with the manager's notice set), and a
  // stop ends the wait. A proxy that asks for credentials is asked through
  // the question, and the attempt repeats with them without counting; without
  // an answer the download ends. True with the accepted file open
  // (TakeAcceptedFile); false after the last attempt, at once when the file
  // cannot be opened or the target is empty, and when a stop was requested.
  bool TryDownload(const std::string& base_url, const std::string& path, const std::string& target, HttpHeaders headers,
                   const SignatureChecker& signature_checker);

  // The file the last successful download accepted, open for reading; the
  // caller owns it from then on.
  ReadOnlyFile TakeAcceptedFile() { return std::move(accepted_); }

  // Why the last download failed: the cause of its last failed attempt, or
  // of the failure that ended it; nullopt after a success or a stop.
  const std::optional<FailureCause>& failure() const { return failure_; }

  std::uint32_t received_bytes() const { return received_bytes_; }
  std::uint32_t content_length() const { return content_length_; }

 private:
  HttpResponse Perform(const std::string& url, const HttpHeaders& headers);
  // Asks for the proxy's credentials; true when the attempt may repeat with them.
  bool AskForProxyLogin(const std::string& proxy);
  // The wait before the next attempt; false when a stop ended it.
  bool PauseBeforeNextAttempt(const FailureCause& cause, const HttpResponse& response, int attempt);
  void Notify(const SetupNotice& notice);
  // The header handler: the status, "Content-Length" and the lock. False aborts the transfer.
  bool OnHeaderLine(std::string_view line);
  void OnStatusLine(std::string_view line);
  // The write callback: one received chunk. False aborts the transfer.
  bool OnDataReceived(std::string_view data);
  // Writes the pending bytes; false (logged, write_error_ set) when the write failed.
  bool LoggingWritePending();
  std::int32_t Progress() const;
  // Reopens the complete file for reading from the writer, closes the writer
  // and lets the checker judge it; true with accepted_ open when accepted.
  SignatureCheck AcceptWrittenFile(const std::string& target, const SignatureChecker& checker);

  SetupEvents* const events_;
  SetupControl& control_;
  std::chrono::seconds stall_time_ = kDefaultStallTime;
  std::chrono::milliseconds first_retry_pause_ = kDefaultFirstRetryPause;
  ProxyLoginQuestion login_question_;
  std::mt19937 jitter_source_{std::random_device{}()};
  std::optional<FailureCause> failure_;
  InstallerFile installer_file_;
  StreamedDigest digest_;                    // of the bytes installer_file_ holds
  std::optional<WrittenFileHasher> hasher_;  // keeps digest_ while an attempt runs
  std::string pending_;                      // received, not yet written: about kWriteSize bytes at most
  ReadOnlyFile accepted_;
  std::uint32_t received_bytes_ = 0;
  std::uint32_t content_length_ = 0;  // the size announced for the file; 0 while none was
  // Of the current attempt.
  bool range_requested_ = false;
  bool body_accepted_ = false;  // the current answer is 200 or 206: its body belongs in the file
  int write_error_ = 0;         // why the file could not take the body
};

}  // namespace parlevox
