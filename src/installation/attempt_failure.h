// Why a download attempt failed, read from what its request left, and how
// long to wait before the next one.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "installation/failure_cause.h"
#include "network/http_response.h"

namespace parlevox {

// What the attempt knew besides the response.
struct AttemptState {
  std::string url;             // the address requested
  std::string target;          // the file written
  std::uint32_t received = 0;  // bytes of the file present at the end
  std::uint32_t expected = 0;  // the size announced for the file; 0 when none was
  int write_error = 0;         // the errno of a failed write of the file, 0 for none
  std::chrono::seconds stall_time{0};
};

// Whether an answer with this status carries the file (whole or from the range asked).
inline bool IsBodyStatus(long status) { return status == 200 || status == 206; }

// The cause of a failed attempt (not called for one that succeeded or was stopped).
FailureCause ClassifyAttempt(const HttpResponse& response, const AttemptState& state);

// The longest wait a server's "Retry-After" gets.
inline constexpr std::chrono::seconds kMaxServerPause{60};

struct RetryPause {
  std::chrono::milliseconds wait{0};
  bool server_asked = false;  // a busy server's "Retry-After"
};

// The first of the growing pauses after a connection that could not be made.
inline constexpr std::chrono::milliseconds kDefaultFirstRetryPause{1000};

// The wait before the attempt after failed_attempt (counting from 1): what a
// 503 or 429 answer's "Retry-After" asks (at most kMaxServerPause); after
// other server errors and connections that could not be made, first_pause
// doubled for each further attempt (1, 2, 4 s ... by default), scaled by
// 0.5 + jitter (jitter from 0 to 1); nothing otherwise: a cut or stalled
// transfer resumes at once.
RetryPause PauseAfter(const FailureCause& cause, const HttpResponse& response, int failed_attempt, double jitter,
                      std::time_t now, std::chrono::milliseconds first_pause = kDefaultFirstRetryPause);

}  // namespace parlevox
