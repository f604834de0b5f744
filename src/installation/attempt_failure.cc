/*
 * Turns what a failed download request left behind into one cause, and that cause into a wait.
 * ClassifyAttempt returns at the first check that matches, so the order of its checks decides the
 * result: the local file, the proxy, the connection, TLS, other transport errors, the HTTP status
 * and last the body. PauseAfter needs that cause together with the response it was made from.
 */
#include "installation/attempt_failure.h"

#include <algorithm>

#include "network/retry_after.h"
#include "network/url_origin.h"

namespace parlevox {
namespace {

constexpr long kUnauthorized = 401;
constexpr long kProxyAuthenticationRequired = 407;
constexpr long kTooManyRequests = 429;
constexpr long kServiceUnavailable = 503;

// The proxy's part in a failure, when it had one.
std::optional<FailureCause> ProxyFailure(const HttpResponse& response) {
  if (response.proxy.empty()) return std::nullopt;
  // Some proxies (tinyproxy) refuse credentials of a tunnel request with 401.
  const bool asks = response.proxy_status == kProxyAuthenticationRequired ||
                    (response.proxy_status == kUnauthorized && response.proxy_login_sent);
  if (asks) {
    return MakeFailureCause(
        response.proxy_login_sent ? FailureKind::kProxyRefusedCredentials : FailureKind::kProxyAsksForCredentials,
        response.proxy);
  }
  // With a proxy, the connection libcurl makes (and the name it resolves) is the proxy's.
  if (response.error_code == CURLE_COULDNT_RESOLVE_PROXY || response.error_code == CURLE_COULDNT_CONNECT) {
    // The 0 stands in place of a status, as the proxy was never reached.
    return MakeFailureCause(FailureKind::kProxyRefused, response.proxy, 0);
  }
  // A 502 from the proxy with a failed transfer is the proxy's refusal. With CURLE_OK the answer
  // came through, and ClassifyAttempt judges its status instead.
  if (response.proxy_status != 0 && response.proxy_status != 200 && response.error_code != CURLE_OK) {
    return MakeFailureCause(FailureKind::kProxyRefused, response.proxy, response.proxy_status);
  }
  return std::nullopt;
}

FailureCause WithBytes(FailureCause cause, const AttemptState& state) {
  cause.received_bytes = state.received;
  // Without an announced size, expected_bytes keeps its default rather than claiming a file of 0
  // bytes.
  if (state.expected != 0) cause.expected_bytes = state.expected;
  return cause;
}

}  // namespace

FailureCause ClassifyAttempt(const HttpResponse& response, const AttemptState& state) {
  // Comes first because libcurl also reports an error when a write fails, which would otherwise
  // hide the errno behind kTransferFailed.
  if (state.write_error != 0) return FileFailure(state.write_error, state.target);
  // Must precede the switch, which would blame the server's host for a proxy that could not be
  // reached.
  if (std::optional<FailureCause> proxy = ProxyFailure(response)) return *proxy;
  switch (response.error_code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return MakeFailureCause(FailureKind::kNameNotResolved, UrlHost(state.url));
    case CURLE_COULDNT_CONNECT:
      return MakeFailureCause(FailureKind::kConnectionRefused, UrlHostAndPort(state.url));
    case CURLE_OPERATION_TIMEDOUT:
      if (response.stalled) {
        return WithBytes(MakeFailureCause(FailureKind::kStalled, {}, static_cast<long>(state.stall_time.count())),
                         state);
      }
      if (response.status_code == 0)
        return MakeFailureCause(FailureKind::kConnectionRefused, UrlHostAndPort(state.url));
      // A timeout after a status arrived is judged further down, by that status or as a cut
      // connection.
      break;
    default:
      break;
  }
  if (response.tls_refusal) {
    FailureCause cause = MakeFailureCause(FailureKind::kTlsRefused, response.tls_detail);
    cause.tls_refusal = *response.tls_refusal;
    return cause;
  }
  // The codes that break out can leave a usable status or part of the file. The others are
  // reported with libcurl's own code and message.
  switch (response.error_code) {
    case CURLE_OK:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_OPERATION_TIMEDOUT:
      break;
    default:
      return MakeFailureCause(FailureKind::kTransferFailed, response.error_message,
                              static_cast<long>(response.error_code));
  }
  // The answer, whole or cut: its status says more than how it ended.
  if (response.status_code != 0 && !IsBodyStatus(response.status_code)) {
    return MakeFailureCause(FailureKind::kHttpStatus, {}, response.status_code);
  }
  // CURLE_OK here means that the transfer ended normally and the attempt failed all the same,
  // hence the size mismatch. A 200 cut at 4000 of 5000 bytes gives kConnectionCut with both
  // numbers.
  return WithBytes(
      MakeFailureCause(response.error_code == CURLE_OK ? FailureKind::kSizeMismatch : FailureKind::kConnectionCut),
      state);
}

RetryPause PauseAfter(const FailureCause& cause, const HttpResponse& response, int failed_attempt, double jitter,
                      std::time_t now, std::chrono::milliseconds first_pause) {
  RetryPause pause;
  const long status = response.status_code;
  if (cause.kind == FailureKind::kHttpStatus && (status == kServiceUnavailable || status == kTooManyRequests)) {
    const auto header = response.headers.find("Retry-After");
    if (header != response.headers.end()) {
      if (const std::optional<std::chrono::seconds> asked = ParseRetryAfter(header->second, now)) {
        // A request for 120 s is cut to 60 s. A header that cannot be parsed falls through to the
        // growing pause.
        pause.wait = std::min(*asked, kMaxServerPause);
        pause.server_asked = true;
        return pause;
      }
    }
  }
  const bool short_pause = (cause.kind == FailureKind::kHttpStatus && (status >= 500 || status == kTooManyRequests)) ||
                           cause.kind == FailureKind::kConnectionRefused ||
                           cause.kind == FailureKind::kNameNotResolved || cause.kind == FailureKind::kProxyRefused;
  if (!short_pause) return pause;
  // The upper bound keeps the shift small: from the eleventh failure on the factor stays at 1024.
  // The lower bound treats an attempt number below 1 as the first.
  const int doublings = std::clamp(failed_attempt - 1, 0, 10);
  const double base_ms = static_cast<double>(first_pause.count()) * static_cast<double>(1 << doublings);
  // After the third failure with a first pause of 1000 ms the base is 4000 ms; a jitter of 0.25
  // makes it 3000 ms, and the full range is 2000 to 6000 ms. kMaxServerPause does not limit this
  // wait.
  pause.wait = std::chrono::milliseconds(static_cast<long long>(base_ms * (0.5 + std::clamp(jitter, 0.0, 1.0))));
  return pause;
}

}  // namespace parlevox
