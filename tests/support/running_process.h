// A child process that a test talks to while it runs: its output collected
// as it comes, input written at any time, and with terminal_input a
// pseudo-terminal as its controlling terminal for standard input and
// standard error (so that Ctrl+C reaches it as from a keyboard).
//
//   RunningProcess setup({BuiltProgram("ParlevoxSetup")}, options);
//   ASSERT_TRUE(setup.WaitForOutput("Downloading", std::chrono::seconds(30)));
//   setup.SendTerminalInterrupt();
//   const ProcessResult result = setup.Wait(std::chrono::seconds(60));
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/process_runner.h"

namespace parlevox::testing {

class RunningProcess {
 public:
  // Starts argv[0] with options' environment (options.input and timeout_seconds are not used).
  // Throws std::runtime_error when it cannot be started.
  RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options);
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  // Kills the child when it still runs.
  ~RunningProcess();

  int pid() const { return pid_; }

  // Waits until standard error (the terminal's output with terminal_input)
  // holds text; false when the child's output ended or the time ran out first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  std::string Output() const;

  // Writes to standard input (the terminal with terminal_input).
  void Write(const std::string& input);
  // Ctrl+C typed on the terminal: SIGINT to its foreground process group.
  void SendTerminalInterrupt() { Write("\x03"); }

  // Waits for the child to end, killing it after timeout; its exit and output.
  ProcessResult Wait(std::chrono::milliseconds timeout);

 private:
  void Collect();

  int pid_ = -1;
  int input_ = -1;  // standard input, or the terminal's master side
  int out_ = -1;    // standard output
  int err_ = -1;    // standard error, or the terminal's master side
  bool terminal_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_text_;
  std::string err_text_;
  bool output_ended_ = false;
  std::atomic<bool> stop_reading_{false};  // a grandchild may hold our pipes open
  std::thread reader_;
  bool waited_ = false;
  ProcessResult result_;
};

}  // namespace parlevox::testing
