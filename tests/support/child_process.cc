/*
 * Starts a child on pipes or a pseudo-terminal and gathers its output on a thread while the test
 * talks to it. Start spawns the child, closes the parent's copies of the child's ends and only
 * then starts Collect, which appends to the two texts under mutex_ and signals changed_. The
 * waiting methods sleep on changed_ until their text or the end of output arrives. Ending goes
 * through Reap, which collects the exit status once and leaves it in result_; Wait then adds the
 * output.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace parlevox::testing {
namespace {

struct Pipe {
  ScopedFd read;
  ScopedFd write;
};

// Both ends are close-on-exec, so a child keeps only the copies that dup2 makes on its standard
// descriptors, where the flag is cleared.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ScopedFd(fds[0]), ScopedFd(fds[1])};
}

// The pointers lead into the strings' own buffers, so texts must outlive them and stay unchanged
// until the spawn returns. The closing null is what marks the end of argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

using SpawnActions = ScopedPointer<posix_spawn_file_actions_t, ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = ScopedPointer<posix_spawnattr_t, ::posix_spawnattr_destroy>;

}  // namespace

// Later steps win: this process's variables, then options.environment, then options.unset. A name
// both set and unset is therefore absent from the result.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c"; an entry without
    // '=' is dropped.
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) variables[name] = value;
  for (const std::string& name : options.unset) variables.erase(name);
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Start(argv, options);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment) {
  ProcessOptions options;
  options.environment = environment;
  Start(argv, options);
}

void ChildProcess::Start(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<std::string> arguments = argv;
  const std::vector<char*> env_pointers = Pointers(environment);
  const std::vector<char*> arg_pointers = Pointers(arguments);
  const std::string& working_directory = options.working_directory;

  // Set before the reader thread starts, since Collect chooses its second descriptor by it.
  terminal_ = options.terminal_input;
  Pipe out = MakePipe();
  Pipe in, err;
  ScopedFd terminal_child;
  // posix_spawn starts the child without copying this process's memory map,
  // which a sanitized test program makes large: a fork costs it a page-table
  // copy, and a fault on each page it writes next.
  posix_spawn_file_actions_t actions_storage;
  posix_spawnattr_t attributes_storage;
  if (::posix_spawn_file_actions_init(&actions_storage) != 0)
    throw std::runtime_error("posix_spawn_file_actions_init failed");
  // Takes over only after a successful init, so that destroy never runs on an uninitialised
  // object.
  const SpawnActions actions(&actions_storage);
  if (::posix_spawnattr_init(&attributes_storage) != 0) throw std::runtime_error("posix_spawnattr_init failed");
  const SpawnAttributes attributes(&attributes_storage);
  if (terminal_) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    input_.reset(master);
    terminal_child.reset(slave);
    char slave_name[128];
    if (::ptsname_r(master, slave_name, sizeof slave_name) != 0) throw std::runtime_error("ptsname failed");
    termios settings{};
    if (::tcgetattr(slave, &settings) != 0) throw std::runtime_error("tcgetattr failed");
    // Without echo, what Write types into the terminal does not come back through the master side
    // into err_text_.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(slave, TCSANOW, &settings);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // A session of its own whose controlling terminal is the pseudo-terminal:
    // a session leader takes the first terminal it opens as its own.
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
    ::posix_spawn_file_actions_addopen(actions.get(), 0, slave_name, O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), 0, 2);
  } else {
    in = MakePipe();
    err = MakePipe();
    ::posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), 2);
  }
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1);
  // The change of folder happens in the child before the program is executed, so a relative
  // argv[0] is looked up from working_directory.
  if (!working_directory.empty()) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), working_directory.c_str());
  }
  pid_t pid = -1;
  // Fails, with no child, when the program cannot run or its folder cannot be entered.
  started_ = ::posix_spawn(&pid, arg_pointers[0], actions.get(), attributes.get(), arg_pointers.data(),
                           env_pointers.data()) == 0;
  if (started_) {
    pid_ = pid;
  } else {
    // There is nothing to wait for: Reap returns the default result (exit_code -1, signal 0) at
    // once, and neither Stop nor the destructor signals pid -1.
    reaped_ = true;
  }

  // The parent keeps none of the child's ends, so that the output ends with the child.
  out.write.reset();
  in.read.reset();
  err.write.reset();
  terminal_child.reset();
  out_ = std::move(out.read);
  if (!terminal_) {
    input_ = std::move(in.write);
    err_ = std::move(err.read);
  }
  // The reader must run before the input is written: a child that fills its output pipe while
  // input is still coming would otherwise block, and Write with it. It also needs out_, err_ and
  // input_ in their final places.
  reader_ = std::thread([this] { Collect(); });
  if (!options.input.empty()) Write(options.input);
}

// A deadline of now gives the child one check and then SIGKILL. The thread is joined before the
// members it uses are destroyed.
ChildProcess::~ChildProcess() {
  if (!reaped_) Reap(std::chrono::steady_clock::now());
  stop_reading_ = true;
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::Collect() {
  pollfd fds[2] = {{out_.get(), POLLIN, 0}, {terminal_ ? input_.get() : err_.get(), POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0 && !stop_reading_) {
    // The 100 ms limit lets the loop notice stop_reading_ even when a silent process keeps the
    // output open.
    const int ready = ::poll(fds, 2, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A stream that has ended is marked with -1, which poll ignores, while the other is still
      // read.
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
  // Reached however the loop ends, so no waiter sleeps on after reading has stopped.
  output_ended_ = true;
  changed_.notify_all();
}

// Blocks while the pipe or terminal is full and continues after partial writes. A failed write
// drops the rest without report, and after CloseInput on a pipe nothing is written.
void ChildProcess::Write(const std::string& input) {
  std::size_t written = 0;
  while (input_ && written < input.size()) {
    const ssize_t n = ::write(input_.get(), input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void ChildProcess::CloseInput() {
  // The terminal's master side stays open because Collect reads the child's output from the same
  // descriptor.
  if (!terminal_) input_.reset();
}

std::string ChildProcess::ReadLine() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return out_text_.find('\n', line_start_) != std::string::npos || output_ended_; });
  const std::size_t end = out_text_.find('\n', line_start_);
  std::string line = out_text_.substr(line_start_, end == std::string::npos ? std::string::npos : end - line_start_);
  // With "ab\ncd" the first call returns "ab" and moves to 3; once the output has ended the next
  // returns "cd" and moves to 5, and later ones return "". The text itself is kept for Wait.
  line_start_ = end == std::string::npos ? out_text_.size() : end + 1;
  return line;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait also succeeds when the output ends, hence the second search. It covers everything
  // collected so far, so text seen by an earlier call matches again.
  return changed_.wait_for(lock, timeout, [&] { return err_text_.find(text) != std::string::npos || output_ended_; }) &&
         err_text_.find(text) != std::string::npos;
}

std::string ChildProcess::Output() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return err_text_;
}

bool ChildProcess::WaitForOutputEnd(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return output_ended_; });
}

ProcessResult ChildProcess::Reap(std::chrono::steady_clock::time_point deadline) {
  if (reaped_) return result_;
  const bool forever = deadline == std::chrono::steady_clock::time_point::max();
  int status = 0;
  while (true) {
    // With WNOHANG, 0 means that the child still runs. This comes before the deadline check, so a
    // child that has already ended keeps its real status even when the deadline is past.
    const pid_t waited = ::waitpid(pid_, &status, forever ? 0 : WNOHANG);
    if (waited == pid_) break;
    if (waited < 0 && errno != EINTR) break;
    if (!forever && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    if (!forever) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  // An exit with 3 gives exit_code 3 and signal 0; a SIGKILL leaves exit_code at -1 and gives
  // signal 9.
  if (started_ && WIFEXITED(status)) {
    result_.exit_code = WEXITSTATUS(status);
  } else if (started_ && WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
  }
  return result_;
}

// The timeout covers only the child's own end. Output may stay open in processes it started, so
// that wait is limited to 5 seconds and the result then holds what has arrived.
ProcessResult ChildProcess::Wait(std::chrono::milliseconds timeout) {
  Reap(std::chrono::steady_clock::now() + timeout);
  // The terminal's master side reports the end only once every holder of the other side is gone.
  WaitForOutputEnd(std::chrono::seconds(5));
  std::lock_guard<std::mutex> guard(mutex_);
  result_.out = out_text_;
  result_.err = err_text_;
  return result_;
}

ProcessResult ChildProcess::Wait() {
  Reap(std::chrono::steady_clock::time_point::max());
  // The child is reaped by now, so the zero timeout kills nothing and this call only gathers the
  // output.
  return Wait(std::chrono::milliseconds(0));
}

ProcessResult ChildProcess::Stop(int signal_number) {
  // Once reaped, the pid may belong to another process. A child that ignores the signal makes the
  // wait last until it ends.
  if (!reaped_) ::kill(pid_, signal_number);
  return Wait();
}

void ChildProcess::Kill() { Stop(SIGKILL); }

}  // namespace parlevox::testing
