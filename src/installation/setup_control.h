// Where the UI thread and the installation's worker meet: the stop request,
// the run gate, what the worker has to tell besides its events (a notice,
// the cause of a failure) and the answer to its question for proxy
// credentials. Safe to use from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "installation/failure_cause.h"
#include "installation/setup_types.h"
#include "network/proxy_login.h"
#include "system/thread.h"

namespace parlevox {

class SetupControl {
 public:
  SetupControl() = default;
  SetupControl(const SetupControl&) = delete;
  SetupControl& operator=(const SetupControl&) = delete;

  // Asks the worker to stop; the current transfer ends after its current
  // chunk, a pause between attempts and a wait for credentials end at once.
  void Stop();
  bool IsStopped() const;
  // Waits at most the time for a stop request; whether one came.
  bool WaitForStop(std::chrono::milliseconds timeout) const;
  // Closes / opens the run gate: while closed the worker halts at its next gate point.
  void Pause() { run_gate_.Reset(); }
  void Resume() { run_gate_.Set(); }
  // A gate point: waits without time limit while the gate is closed.
  void WaitAtGate() const { run_gate_.Wait(); }

  // The worker's current notice, shown by the listener after OnNotify.
  void SetNotice(const SetupNotice& notice);
  SetupNotice notice() const;
  // Why the installation failed; set before OnError is raised.
  void SetFailureCause(const FailureCause& cause);
  std::optional<FailureCause> failure_cause() const;

  // The worker's question for proxy credentials: it opens the question before
  // it raises the event, then waits until the listener answers (nullopt: the
  // user declined) or a stop comes (nullopt).
  void OpenLoginQuestion();
  std::optional<ProxyLogin> WaitForLoginAnswer();
  // From the listener; an answer without an open question is dropped.
  void AnswerLoginQuestion(std::optional<ProxyLogin> login);

 private:
  mutable std::mutex state_lock_;  // guards stopped_ and the login question
  mutable std::condition_variable state_changed_;
  bool stopped_ = false;
  bool question_open_ = false;
  bool answered_ = false;
  std::optional<ProxyLogin> answer_;
  Event run_gate_{true};

  mutable std::mutex report_lock_;  // guards notice_ and failure_cause_
  SetupNotice notice_;
  std::optional<FailureCause> failure_cause_;
};

}  // namespace parlevox
