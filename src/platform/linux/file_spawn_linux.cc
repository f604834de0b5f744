// Starting a program from its open file: fork, then execveat on the
// descriptor. posix_spawn cannot start a descriptor, so the child's steps are
// done here by hand, with only async-signal-safe calls between fork and exec.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_launcher.h"

extern char** environ;

namespace parlevox {
namespace {

constexpr int kProgramFd = 3;

[[noreturn]] void FailInChild(int report) {
  const int error = errno;
  static_cast<void>(!::write(report, &error, sizeof(error)));
  ::_exit(127);
}

void CloseRange(unsigned first, unsigned last) {
  if (first > last || ::close_range(first, last, 0) == 0) return;
  for (unsigned fd = first; fd <= last && fd < 4096; ++fd) ::close(static_cast<int>(fd));
}

// The child: the signal handling a new program expects, the options, the
// program's file as descriptor 3 and nothing else of ours, then the program.
[[noreturn]] void ExecuteInChild(int program, char* const* argv, const SpawnOptions& options, int report) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &default_action, nullptr);
  // Both above 3, so that neither is lost when the program's file takes 3.
  report = ::fcntl(report, F_DUPFD_CLOEXEC, kProgramFd + 1);
  if (report < 0) ::_exit(127);
  program = ::fcntl(program, F_DUPFD_CLOEXEC, kProgramFd + 1);
  if (program < 0) FailInChild(report);
  if (options.new_session && ::setsid() < 0) FailInChild(report);
  if (options.new_process_group && ::setpgid(0, 0) != 0) FailInChild(report);
  if (options.null_standard_io) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) FailInChild(report);
    if (null > 2) ::close(null);
  }
  // dup2 leaves the copy without close-on-exec: a script's interpreter opens it as /dev/fd/3.
  if (::dup2(program, kProgramFd) < 0) FailInChild(report);
  CloseRange(kProgramFd + 1, static_cast<unsigned>(report) - 1);
  CloseRange(static_cast<unsigned>(report) + 1, ~0u);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execveat(kProgramFd, "", argv, environ, AT_EMPTY_PATH);
  FailInChild(report);
}

}  // namespace

int SpawnProcessFromFile(const ReadOnlyFile& program, const std::vector<std::string>& arguments,
                         const SpawnOptions& options, int* error) {
  if (!program.IsOpen()) {
    *error = EBADF;
    return -1;
  }
  // Everything the child needs is made before the fork: it may not allocate.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.path().c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The child tells why its exec failed through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  ScopedFd report_read(report[0]);
  ScopedFd report_write(report[1]);

  // No handler of ours may run in the child before its dispositions are reset.
  sigset_t all_signals;
  sigset_t previous;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) ExecuteInChild(program.descriptor(), argv.data(), options, report_write.get());
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  report_write.reset();
  if (pid < 0) {
    *error = fork_error;
    return -1;
  }
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &child_error, sizeof(child_error));
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof(child_error))) return pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *error = child_error;
  return -1;
}

}  // namespace parlevox
