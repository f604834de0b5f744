/*
 * Passes state between two threads under two separate locks, so reading a notice or a cause never
 * contends with a wait for a stop or an answer. Stop and AnswerLoginQuestion change their flags
 * under state_lock_ and then wake the waiters, which test the flags again.
 */
#include "installation/setup_control.h"

#include <utility>

namespace parlevox {

void SetupControl::Stop() {
  {
    std::lock_guard guard(state_lock_);
    stopped_ = true;
  }
  state_changed_.notify_all();
}

bool SetupControl::IsStopped() const {
  std::lock_guard guard(state_lock_);
  return stopped_;
}

bool SetupControl::WaitForStop(std::chrono::milliseconds timeout) const {
  std::unique_lock guard(state_lock_);
  return state_changed_.wait_for(guard, timeout, [this] { return stopped_; });
}

void SetupControl::SetNotice(const SetupNotice& notice) {
  std::lock_guard guard(report_lock_);
  notice_ = notice;
}

SetupNotice SetupControl::notice() const {
  std::lock_guard guard(report_lock_);
  return notice_;
}

void SetupControl::SetFailureCause(const FailureCause& cause) {
  std::lock_guard guard(report_lock_);
  failure_cause_ = cause;
}

std::optional<FailureCause> SetupControl::failure_cause() const {
  std::lock_guard guard(report_lock_);
  return failure_cause_;
}

// Clears what an earlier question left behind, so a second question cannot be satisfied by the
// first one's answer.
void SetupControl::OpenLoginQuestion() {
  std::lock_guard guard(state_lock_);
  question_open_ = true;
  answered_ = false;
  answer_.reset();
}

std::optional<ProxyLogin> SetupControl::WaitForLoginAnswer() {
  std::unique_lock guard(state_lock_);
  state_changed_.wait(guard, [this] { return stopped_ || answered_; });
  question_open_ = false;
  // A stop wins even over an answer that has already arrived.
  if (stopped_) answer_.reset();
  return std::exchange(answer_, std::nullopt);
}

void SetupControl::AnswerLoginQuestion(std::optional<ProxyLogin> login) {
  {
    std::lock_guard guard(state_lock_);
    // The first answer counts; a later one is dropped.
    if (!question_open_ || answered_) return;
    answered_ = true;
    answer_ = std::move(login);
  }
  state_changed_.notify_all();
}

}  // namespace parlevox
