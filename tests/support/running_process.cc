/*
 * Forks a child and drains its output on a reader thread, which appends to two strings under a
 * mutex and signals each change. WaitForOutput and Wait sleep on that signal. Wait reaps the child
 * once and caches the result for later calls. The destructor reaps first, then stops and joins the
 * reader, and only then closes the descriptors the reader was polling.
 */
#include "support/running_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>

namespace parlevox::testing {
RunningProcess::RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : terminal_(options.terminal_input) {
  // Everything that allocates is prepared before the fork, because in a child forked from a
  // threaded process another thread may have held the allocator's lock. The pointers refer into
  // these vectors, which must not change afterwards.
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> env_pointers;
  for (std::string& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  std::vector<std::string> arguments = argv;
  std::vector<char*> arg_pointers;
  for (std::string& argument : arguments) arg_pointers.push_back(argument.data());
  arg_pointers.push_back(nullptr);

  int out_pipe[2], err_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
  int master = -1, slave = -1;
  // Close-on-exec leaves the new program only the copies made by dup2. Otherwise it would hold the
  // write end of its own input pipe and never see end of input.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (terminal_) {
    termios settings{};
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(slave, &settings) != 0) {
      throw std::runtime_error("openpty failed");
    }
    // Without echo, text sent by Write does not come back mixed into the collected terminal
    // output.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(slave, TCSANOW, &settings);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string working_directory = options.working_directory;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (terminal_) {
      // A session of its own whose controlling terminal is the pseudo-terminal.
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 2);
    } else {
      ::dup2(in_pipe[0], 0);
      ::dup2(err_pipe[1], 2);
    }
    ::dup2(out_pipe[1], 1);
    // A failed chdir or execve ends the child with code 127, which the parent sees as an ordinary
    // exit. _exit skips the exit handlers and buffered output copied from the parent.
    if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0) ::_exit(127);
    ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  out_ = out_pipe[0];
  // The parent gives up its copies of the child's ends, since a write end left open here would
  // keep the reader from seeing the end of output.
  if (terminal_) {
    ::close(slave);
    input_ = master;
    err_ = master;
  } else {
    ::close(err_pipe[1]);
    ::close(in_pipe[0]);
    input_ = in_pipe[1];
    err_ = err_pipe[0];
  }
  // Started last, because Collect reads out_ and err_ as soon as it runs.
  reader_ = std::thread([this] { Collect(); });
}

RunningProcess::~RunningProcess() {
  // With a zero timeout, a child that is still running is killed on the first check.
  if (!waited_) Wait(std::chrono::milliseconds(0));
  stop_reading_ = true;
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
  // With a terminal, input_ and err_ are the same descriptor and must be closed only once.
  if (input_ >= 0 && input_ != err_) ::close(input_);
}

void RunningProcess::Collect() {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0 && !stop_reading_) {
    // The 100 ms limit bounds how long a set stop_reading_ can go unnoticed while nothing arrives.
    const int ready = ::poll(fds, 2, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up with no data left then reads as the
      // end. poll ignores entries whose descriptor is negative, so an ended stream stays quiet.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> guard(mutex_);
      if (n > 0) {
        (i == 0 ? out_text_ : err_text_).append(buffer, static_cast<std::size_t>(n));
      } else {
        // End of a pipe, or EIO from the terminal once the child's side is closed.
        fds[i].fd = -1;
        --open_count;
      }
      changed_.notify_all();
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // Set however the loop ended, so that waiters do not sleep on for output that cannot come.
  output_ended_ = true;
  changed_.notify_all();
}

bool RunningProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait also succeeds when output ends, so the text is looked for again to tell the two
  // apart. All text collected so far is searched, not only what is new.
  return changed_.wait_for(lock, timeout, [&] { return err_text_.find(text) != std::string::npos || output_ended_; }) &&
         err_text_.find(text) != std::string::npos;
}

std::string RunningProcess::Output() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return err_text_;
}

void RunningProcess::Write(const std::string& input) {
  std::size_t written = 0;
  // A write may take only part of the input; the loop resumes at the first byte not yet written.
  while (written < input.size()) {
    const ssize_t n = ::write(input_, input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

ProcessResult RunningProcess::Wait(std::chrono::milliseconds timeout) {
  if (waited_) return result_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
    if (waited == pid_) break;
    if (waited < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      // The killed child still has to be reaped. If it exited just before the signal, the status
      // holds its real exit code.
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  waited_ = true;
  if (WIFEXITED(status)) {
    result_.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
  }
  // The terminal's master side reports the end only once every holder of the other side is gone.
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The child's exit can be noticed before its last output is read. The wait is bounded because
    // a surviving grandchild may keep the streams open; the text gathered by then is used.
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return output_ended_; });
    result_.out = out_text_;
    result_.err = err_text_;
  }
  return result_;
}

}  // namespace parlevox::testing
