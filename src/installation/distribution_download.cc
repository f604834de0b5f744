/*
 * Fetches one file over HTTP in a loop of attempts and hands it over only once its bytes have been
 * accepted. Each attempt opens the target, hashes what it holds and calls Perform, during which
 * OnHeaderLine decides whether and how the body counts, and OnDataReceived gathers chunks that
 * LoggingWritePending moves to disk. The callbacks and the loop share the byte counts, the
 * announced size and the write error, so what a callback records settles what the loop does next.
 * After the transfer the pending bytes are flushed and the hasher finished before
 * AcceptWrittenFile passes the digest to the checker.
 */
#include "installation/distribution_download.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>

#include "base/logging.h"
#include "base/system_error_text.h"
#include "base/text.h"
#include "installation/distribution_request.h"
#include "installation/test_mode.h"
#include "network/http_session.h"
#include "network/proxy_login.h"

namespace parlevox {
namespace {

// The byte counters are 32 bits wide, so the limit is 4294967295 bytes, one short of 4 GiB. The
// casts to uint32_t below rely on sizes being tested against it first.
constexpr std::uint64_t kMaxFileSize = std::numeric_limits<std::uint32_t>::max();
constexpr long kRangeNotSatisfiable = 416;

// The text as a whole number from min to max, blanks around it allowed.
std::optional<std::uint64_t> WholeNumberIn(const std::string& text, std::uint64_t min, std::uint64_t max) {
  // from_chars skips no leading blanks, hence the trim. It also stops quietly at the first foreign
  // character, so the end is compared too: " 60 " gives 60, while "60s" stops at the "s" and gives
  // nullopt, as do "-5" and a number too large for 64 bits.
  const std::string_view trimmed = TrimWhitespace(text);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  if (number < min || number > max) return std::nullopt;
  return number;
}

// A file that is not there is the normal case before a first download, so the error is dropped;
// the error_code overload also keeps remove from throwing.
void RemoveFile(const std::string& path) {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove(path, ignored);
}

}  // namespace

SignatureCheck LoggingOpenAndCheck(const std::string& path, const SignatureChecker& checker, ReadOnlyFile* file) {
  int error = 0;
  if (!file->Open(path, &error)) {
    LogLine("SetupManager: cannot open [%s] for its check [%s]", path.c_str(), SystemErrorText(error).c_str());
    return SignatureRefusal::kUnreadable;
  }
  if (!checker) return true;
  // Null tells the checker that no digest was gathered during a write, which leaves it the open
  // file to judge by.
  const SignatureCheck check = checker(*file, nullptr);
  // A refused file does not stay open in the caller's object.
  if (!check) file->Close();
  return check;
}

std::chrono::seconds LoggingStallTimeSetting(const std::string& text) {
  // One day is 86400 s: "86400" is taken, while "0", "86401" and "1.5" get the default of 60 s.
  constexpr std::uint64_t kMaxSeconds = 24 * 60 * 60;
  if (const std::optional<std::uint64_t> seconds = WholeNumberIn(text, 1, kMaxSeconds)) {
    return std::chrono::seconds(*seconds);
  }
  LogLine("Settings: [distribution] stall_seconds is not a number of seconds from 1 to %llu, using %lld [%s]",
          static_cast<unsigned long long>(kMaxSeconds),
          static_cast<long long>(DistributionDownload::kDefaultStallTime.count()), LogSafe(text, 100).c_str());
  return DistributionDownload::kDefaultStallTime;
}

std::chrono::milliseconds LoggingRetryPauseSetting(const std::string& text) {
  constexpr std::uint64_t kMaxMilliseconds = 60 * 1000;
  if (const std::optional<std::uint64_t> milliseconds = WholeNumberIn(text, 1, kMaxMilliseconds)) {
    return std::chrono::milliseconds(*milliseconds);
  }
  LogLine("Settings: [distribution] retry_pause_ms is not a number of milliseconds from 1 to %llu, using %lld [%s]",
          static_cast<unsigned long long>(kMaxMilliseconds), static_cast<long long>(kDefaultFirstRetryPause.count()),
          LogSafe(text, 100).c_str());
  return kDefaultFirstRetryPause;
}

bool DistributionDownload::DownloadFile(const std::string& base_url, const std::string& path, const std::string& target,
                                        const HttpHeaders& headers, const SignatureChecker& signature_checker) {
  LogLine("Downloading %s", JoinUrl(base_url, path).c_str());
  return TryDownload(base_url, path, target, headers, signature_checker);
}

// headers is taken by value because each attempt sets or erases its Range entry; the caller's
// headers stay as they were.
bool DistributionDownload::TryDownload(const std::string& base_url, const std::string& path, const std::string& target,
                                       HttpHeaders headers, const SignatureChecker& signature_checker) {
  RemoveFile(target);  // the first attempt always starts from nothing
  received_bytes_ = 0;
  content_length_ = 0;
  // A file accepted by an earlier call and not taken since is closed, so that a failure now cannot
  // leave it for TakeAcceptedFile.
  accepted_.Close();
  failure_.reset();
  // The loop header has no increment: attempt grows only at the end of the body, after a failure
  // that counts. Every continue therefore repeats under the same number.
  for (int attempt = 1; attempt <= kAttempts;) {
    // The gate comes before the stop test, so a stop requested while the worker waits here is seen
    // before the file is opened.
    control_.WaitAtGate();
    if (control_.IsStopped()) {
      LogLine("DownloadFile IsStopped");
      // A stop is not a failure, so the cause left by an earlier attempt is cleared.
      failure_.reset();
      return false;
    }
    if (target.empty()) return false;
    int error = 0;
    if (!installer_file_.Open(target, &error)) {
      LogLine("SetupManager::TryDownload: cannot open [%s] [%s]", target.c_str(), SystemErrorText(error).c_str());
      failure_ = FileFailure(error, target);
      return false;
    }
    std::uint64_t size = installer_file_.Size();
    // New bytes have to land behind those already held. If the position cannot be moved to the
    // end, or the size does not fit the counters, the file starts from nothing instead.
    if (size != 0 && (size > kMaxFileSize || !installer_file_.SeekToEnd())) {
      installer_file_.Truncate();
      size = 0;
    }
    // What the file holds is hashed once more, through this open file, while the transfer starts.
    digest_.Reset();
    hasher_.emplace(installer_file_, digest_);
    // Written takes the total the file holds, not the amount just added; LoggingWritePending calls
    // it the same way.
    hasher_->Written(size);
    // Resumes from what the file holds; an emptied file (a refused signature)
    // asks for the whole again, and the size announced for the old one is gone.
    received_bytes_ = static_cast<std::uint32_t>(size);
    if (size == 0) content_length_ = 0;
    range_requested_ = size != 0;
    if (range_requested_) {
      // With 400 bytes held this is "bytes=400-": offsets count from 0, so the answer begins with
      // the first byte the file lacks.
      headers["Range"] = "bytes=" + std::to_string(size) + "-";
    } else {
      // An earlier attempt may have left its entry in headers; sent again, it would fetch only the
      // tail for a file that is now empty.
      headers.erase("Range");
    }
    body_accepted_ = false;
    write_error_ = 0;

    const std::string url = JoinUrl(base_url, path);
    const HttpResponse response = Perform(url, headers);
    // Up to kWriteSize bytes may still wait in pending_. They are written before the hasher
    // finishes and before write_error_ is read for complete, since this write can fail as well.
    LoggingWritePending();  // what was received stays, for the next attempt to resume
    if (content_length_ != 0) installer_file_.UnlockRange(content_length_);
    hasher_->LoggingFinish();
    // The hasher was built on installer_file_, so it is finished and dropped before either branch
    // below closes that file.
    hasher_.reset();
    // Without an announced size a body that ended cleanly is whole; the signature decides.
    const bool complete = write_error_ == 0 && (content_length_ == 0 || content_length_ == received_bytes_);
    // The two tests catch different cases: a failed write or a count that differs from the
    // announced size, and a transfer that curl itself reports as failed.
    if (!complete || response.error_code != CURLE_OK) {
      LogLine("SetupManager::ErrorDownload expected size: %u, received size: %u, with error: %d", content_length_,
              received_bytes_, static_cast<int>(response.error_code));
      if (response.error_code != CURLE_OK) LogLine("SetupManager::TryDownload: [%s]", response.error_message.c_str());
      if (response.stalled) {
        LogLine("SetupManager::TryDownload: the download stalled [less than %ld bytes/s for %lld s]",
                kStallFloorBytesPerSecond, static_cast<long long>(stall_time_.count()));
      }
    }
    if (IsTestMode()) LogLine("SetupManager::EndDownload status %ld", response.status_code);

    FailureCause cause;
    // complete alone is not enough: a first attempt answered with 404 skips the body and leaves
    // both counts at 0, which counts as complete, and only the status keeps it out.
    if (complete && IsBodyStatus(response.status_code) && response.error_code == CURLE_OK) {
      const SignatureCheck check = AcceptWrittenFile(target, signature_checker);
      if (check) return true;
      RemoveFile(target);
      if (IsTestMode()) LogLine("SetupManager::signatureChecker return false");
      cause.kind = FailureKind::kSignatureRefused;
      cause.signature_refusal = check.refusal();
    } else {
      // The partial file stays on disk; the next turn opens it again and resumes from its size.
      installer_file_.Close();
      if (IsTestMode()) LogLine("Error downloading file: %ld", response.status_code);
      // A stop ends the transfer; the next turn ends the download without a cause.
      if (control_.IsStopped()) continue;
      cause = ClassifyAttempt(response, {url, target, received_bytes_, content_length_, write_error_, stall_time_});
    }
    // Stored before the returns below, so that giving up on the login or after the last attempt
    // leaves this cause for failure().
    failure_ = cause;
    const bool asks_for_login =
        cause.kind == FailureKind::kProxyAsksForCredentials || cause.kind == FailureKind::kProxyRefusedCredentials;
    // The credentials' attempt is this one again: it does not count.
    if (asks_for_login && AskForProxyLogin(response.proxy)) continue;
    LogLine("SetupManager: attempt %d of %d failed: %s", attempt, kAttempts, DescribeFailure(cause).c_str());
    // Without credentials every further attempt would be refused alike.
    if (asks_for_login || attempt == kAttempts) return false;
    // Reached only while another attempt is left, so at most three pauses lie between the four
    // counted attempts.
    if (!PauseBeforeNextAttempt(cause, response, attempt)) {
      LogLine("DownloadFile IsStopped");
      failure_.reset();
      return false;
    }
    ++attempt;
  }
  return false;
}

bool DistributionDownload::AskForProxyLogin(const std::string& proxy) {
  // The stop is tested here too, so that no question comes up for a download that is already
  // ending.
  if (!login_question_ || control_.IsStopped()) return false;
  const std::optional<ProxyLogin> known = RunProxyLogin(proxy);
  LogLine("SetupManager: the proxy asks for credentials; asking the user [%s]", proxy.c_str());
  // When credentials for this proxy are already known, their user name is offered again, but not
  // the password.
  const std::optional<ProxyLogin> login = login_question_(proxy, known ? known->user : std::string());
  if (!login) {
    LogLine("SetupManager: no proxy credentials were given");
    return false;
  }
  // The login is stored for the run rather than returned; the loop learns only that it may repeat
  // the attempt.
  SetRunProxyLogin(proxy, *login);
  LogLine("SetupManager: the attempt repeats with the proxy credentials given");
  return true;
}

// Handles three cases: no wait at all, a wait of the download's own choosing that is only logged,
// and a wait the server asked for, which is also shown to the user.
bool DistributionDownload::PauseBeforeNextAttempt(const FailureCause& cause, const HttpResponse& response,
                                                  int attempt) {
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  const RetryPause pause =
      PauseAfter(cause, response, attempt, jitter(jitter_source_), std::time(nullptr), first_retry_pause_);
  if (pause.wait.count() <= 0) return true;
  if (!pause.server_asked) {
    LogLine("SetupManager: the next attempt in %lld ms", static_cast<long long>(pause.wait.count()));
    return !control_.WaitForStop(pause.wait);
  }
  // Rounded up, so that the user is not told too short a time: 2500 ms gives 3499 / 1000 = 3 s,
  // 2000 ms gives 2 s, and 1 ms gives 1 s.
  const int seconds = static_cast<int>((pause.wait.count() + 999) / 1000);
  LogLine("SetupManager: the server is busy; the next attempt in %d s", seconds);
  Notify({seconds});
  const bool stopped = control_.WaitForStop(pause.wait);
  // The empty notice takes the busy message away whether the wait ran out or was stopped.
  Notify({});
  return !stopped;
}

void DistributionDownload::Notify(const SetupNotice& notice) {
  // The notice is set before the event, so that a listener reading it from OnNotify finds the new
  // one.
  control_.SetNotice(notice);
  if (events_ != nullptr) events_->OnNotify();
}

SignatureCheck DistributionDownload::AcceptWrittenFile(const std::string& target, const SignatureChecker& checker) {
  int error = 0;
  // The reader is taken from the writer while that is still open; in the opposite order there
  // would be no descriptor left to reopen from.
  const bool reopened = installer_file_.ReopenForReading(target, &accepted_, &error);
  installer_file_.Close();  // no writer left: the file can be started
  if (!reopened) {
    LogLine("SetupManager: cannot open [%s] for its check [%s]", target.c_str(), SystemErrorText(error).c_str());
    return SignatureRefusal::kUnreadable;
  }
  if (!checker) return true;
  // digest_ can be passed on because TryDownload finished the hasher before calling this method.
  const SignatureCheck check = checker(accepted_, &digest_);
  // Closed on refusal, so that TakeAcceptedFile cannot hand out a file the checker turned down.
  if (!check) accepted_.Close();
  return check;
}

// Each attempt gets its own session. The callbacks capture this, and the session that holds them
// ends with this call, before TryDownload looks at the state they changed.
HttpResponse DistributionDownload::Perform(const std::string& url, const HttpHeaders& headers) {
  HttpSession session;
  session.SetUrl(url);
  session.SetHeaders(headers);
  session.SetConnectTimeout(kConnectTimeout);
  session.SetLowSpeedLimit(kStallFloorBytesPerSecond, stall_time_);
  session.SetRedirectPolicy(RedirectPolicy());
  session.SetVerifiedTls();
  session.SetHeaderCallback([this](std::string_view line) { return OnHeaderLine(line); });
  session.SetWriteCallback([this](std::string_view data) { return OnDataReceived(data); });
  if (IsTestMode()) LogLine("SetupManager::TryDownload");
  return session.Download();
}

bool DistributionDownload::OnHeaderLine(std::string_view line) {
  if (IsTestMode()) LogLine("SetupManager::SetHeaderCallback: %s", std::string(line).c_str());
  // One transfer can bring several header blocks, for example one for each redirect. Each starts
  // with its own status line, so body_accepted_ follows the latest answer.
  if (line.substr(0, 5) == "HTTP/") {
    OnStatusLine(line);
    return true;
  }
  // Only the header of exactly that name, in any case (HTTP/2 sends names in lower case).
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !EqualsIgnoreAsciiCase(line.substr(0, colon), "Content-Length")) return true;
  // The line still carries its line end, which the trim removes along with the blank after the
  // colon.
  const std::string_view text = TrimWhitespace(line.substr(colon + 1));
  std::uint64_t length = 0;
  const auto [end, parse_error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (text.empty() || parse_error != std::errc() || end != text.data() + text.size()) {
    // An unreadable length does not end the transfer; it goes on as if no size had been announced.
    LogLine("SetupManager::Error Parse Content Length");
    return true;
  }
  // The length of a redirect or an error page says nothing about the file.
  if (length == 0 || !body_accepted_) return true;
  if (length > kMaxFileSize) {
    LogLine("SetupManager::Error Parse Content Length");
    LogLine("SetupManager::SetHeaderCallback: files of 4 GiB or more are not supported [%llu]",
            static_cast<unsigned long long>(length));
    return false;
  }
  LogLine("SetupManager::contentLength was catched: %u", static_cast<unsigned>(length));
  // A 206 announces only the part it sends, so a total already known stays: with 1000 announced
  // and 400 held, the resumed answer says 600, content_length_ remains 1000, and 400 + 600
  // completes it.
  if (content_length_ == 0) content_length_ = static_cast<std::uint32_t>(length);
  installer_file_.LockRange(content_length_);  // not granted: the download goes on unlocked
  return true;
}

void DistributionDownload::OnStatusLine(std::string_view line) {
  long status = 0;
  const std::size_t blank = line.find(' ');
  // Reads the number after the first blank: "HTTP/1.1 206 Partial Content" gives 206, as
  // from_chars stops at the next blank. A line without a number leaves status at 0.
  if (blank != std::string_view::npos) std::from_chars(line.data() + blank + 1, line.data() + line.size(), status);
  body_accepted_ = IsBodyStatus(status);
  if (!range_requested_ || (status != 200 && status != kRangeNotSatisfiable)) return;
  // A 200 ignored "Range": its body is the whole file, which replaces the partial one.
  // A 416 says the partial file does not fit the server's: the next attempt fetches it whole.
  range_requested_ = false;
  LogLine("SetupManager::SetHeaderCallback: the server answered %ld to Range [%u bytes]; the file starts over", status,
          received_bytes_);
  // The unlock needs the old length, so it comes before content_length_ is cleared.
  if (content_length_ != 0) installer_file_.UnlockRange(content_length_);
  received_bytes_ = 0;
  content_length_ = 0;
  pending_.clear();
  // The hasher works on the file and on digest_, so it is cancelled before either is emptied; a
  // new one then begins with the first byte of the new body.
  hasher_->Cancel();
  digest_.Reset();
  // If the old bytes cannot be removed, the new body is not written behind them.
  if (!installer_file_.Truncate()) body_accepted_ = false;
  hasher_.emplace(installer_file_, digest_);
}

// A body that does not count, such as an error page, is read and dropped, so the transfer ends
// with its own status instead of an abort.
bool DistributionDownload::OnDataReceived(std::string_view data) {
  control_.WaitAtGate();
  if (body_accepted_) {
    // Written as a subtraction because the sum could wrap at 32 bits. received_bytes_ does not
    // exceed the limit, so the difference cannot wrap: at 4294967290 received, 5 more bytes fit
    // and 6 abort the transfer.
    if (data.size() > kMaxFileSize - received_bytes_) {
      LogLine("SetupManager::OnDataReceived: files of 4 GiB or more are not supported");
      return false;
    }
    pending_.append(data);
    received_bytes_ += static_cast<std::uint32_t>(data.size());
    if (pending_.size() >= kWriteSize && !LoggingWritePending()) return false;
    if (events_ != nullptr) events_->OnProgress(Progress());
  }
  return !control_.IsStopped();
}

bool DistributionDownload::LoggingWritePending() {
  // With nothing to write, the answer still reports a write that failed earlier in the attempt.
  if (pending_.empty()) return write_error_ == 0;
  int error = 0;
  const bool written = installer_file_.Write(pending_, &error);
  // Cleared after a failed write as well: the bytes are not tried again, and write_error_ marks
  // the attempt as incomplete.
  pending_.clear();
  if (!written) {
    LogLine("SetupManager::OnDataReceived: write failed [%s]", SystemErrorText(error).c_str());
    // Zero means "no error" to the callers, so a failure without a code is recorded as EIO.
    write_error_ = error != 0 ? error : EIO;
    return false;
  }
  hasher_->Written(received_bytes_);  // the file holds all that was received
  return true;
}

// Scales to 0..65535: 250 of 1000 bytes give 0.25 * 65535 = 16383.75, cut to 16383. More bytes
// than announced stay at 65535.
std::int32_t DistributionDownload::Progress() const {
  if (content_length_ == 0) return -1;  // the size is not known yet
  const float fraction = static_cast<float>(received_bytes_) / static_cast<float>(content_length_);
  const float scaled = fraction * 65535.0f;
  return scaled >= 65535.0f ? 65535 : static_cast<std::int32_t>(scaled);
}

}  // namespace parlevox
