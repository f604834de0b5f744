// Where the UI thread and the installation's worker meet: the stop request
// and the run gate. Safe to use from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "system/thread.h"

namespace parlevox {

class SetupControl {
 public:
  SetupControl() = default;
  SetupControl(const SetupControl&) = delete;
  SetupControl& operator=(const SetupControl&) = delete;

  // Asks the worker to stop; the current transfer ends after its current chunk.
  void Stop();
  bool IsStopped() const;
  // Waits at most the time for a stop request; whether one came.
  bool WaitForStop(std::chrono::milliseconds timeout) const;
  // Closes / opens the run gate: while closed the worker halts at its next gate point.
  void Pause() { run_gate_.Reset(); }
  void Resume() { run_gate_.Set(); }
  // A gate point: waits without time limit while the gate is closed.
  void WaitAtGate() const { run_gate_.Wait(); }

 private:
  mutable std::mutex state_lock_;  // guards stopped_ only
  mutable std::condition_variable stop_requested_;
  bool stopped_ = false;
  Event run_gate_{true};
};

}  // namespace parlevox
