// A real child process of the test: started with its environment, folder and
// standard input (pipes, or a pseudo-terminal), its output collected as it
// comes, talked to while it runs, ended by itself or by the test. RunProcess
// (support/process_runner.h) runs one to its end.
//
//   ChildProcess setup({BuiltProgram("ParlevoxSetup")}, options);
//   ASSERT_TRUE(setup.WaitForOutput("Downloading", std::chrono::seconds(30)));
//   setup.SendTerminalInterrupt();
//   const ProcessResult result = setup.Wait(std::chrono::seconds(60));
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/scoped_resource.h"

namespace parlevox::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when the process could not be started or was killed
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Added to (or replacing) this process's environment.
  std::map<std::string, std::string> environment;
  std::vector<std::string> unset;  // variables removed from the child's environment
  std::string working_directory;
  std::string input;  // written to the child's standard input once it runs
  // A pseudo-terminal (canonical mode, no echo) as the child's controlling
  // terminal, its standard input and standard error, as a user's terminal
  // would be: Ctrl+C reaches it as from a keyboard and "\x04" at the start
  // of a line ends the input. Standard output stays a pipe of its own.
  bool terminal_input = false;
  int timeout_seconds = 120;  // RunProcess only
};

// This process's environment with options' variables set and unset, as NAME=VALUE.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options);

class ChildProcess {
 public:
  // argv[0] is the program's path. Throws std::runtime_error when no pipe or
  // terminal can be made; started() is false when the program could not be
  // run (nor its folder entered, nor a process made).
  explicit ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  // The same with only extra environment variables.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child when it still runs.
  ~ChildProcess();

  bool started() const { return started_; }
  int pid() const { return pid_; }

  // Writes to standard input (the terminal with terminal_input).
  void Write(const std::string& input);
  // Ctrl+C typed on the terminal: SIGINT to its foreground process group.
  void SendTerminalInterrupt() { Write("\x03"); }
  // Ends standard input (a terminal's input ends with "\x04" instead).
  void CloseInput();

  // Blocks until standard output holds a whole line not read yet (returned
  // without its line feed) or the output ended (then the rest, maybe empty).
  std::string ReadLine();
  // Waits until standard error (the terminal's output with terminal_input)
  // holds text; false when the output ended or the time ran out first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // Standard error (the terminal's output) so far.
  std::string Output() const;
  // Waits until every process holding the child's output (it and whatever
  // it started) has closed it; false when the time ran out first.
  bool WaitForOutputEnd(std::chrono::milliseconds timeout);

  // Waits for the child to end, killing it after timeout; its exit and output.
  ProcessResult Wait(std::chrono::milliseconds timeout);
  // Waits for the child to end however long it takes.
  ProcessResult Wait();
  // Sends the signal and waits for the child to end.
  ProcessResult Stop(int signal_number);
  // Ends the child with SIGKILL, as a crash or a kill from outside would, and reaps it.
  void Kill();

 private:
  void Start(const std::vector<std::string>& argv, const ProcessOptions& options);
  void Collect();
  ProcessResult Reap(std::chrono::steady_clock::time_point deadline);

  int pid_ = -1;
  bool started_ = false;
  bool terminal_ = false;
  ScopedFd input_;  // standard input, or the terminal's master side
  ScopedFd out_;    // standard output
  ScopedFd err_;    // standard error; none with a terminal, whose master side holds it
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_text_;
  std::string err_text_;
  std::size_t line_start_ = 0;  // in out_text_, for ReadLine
  bool output_ended_ = false;
  std::atomic<bool> stop_reading_{false};  // a grandchild may hold the output open
  std::thread reader_;
  bool reaped_ = false;
  ProcessResult result_;
};

}  // namespace parlevox::testing
