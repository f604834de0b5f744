/*
 * Spawns a program with its standard output on a pipe, which the owner reads line by line before
 * ending the child with a signal. pid_ carries the state: it is positive only from a successful
 * spawn until the reap. out_ stays open until destruction, so lines left in the pipe can still be
 * read after a kill.
 */
#include "support/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/process_runner.h"

namespace parlevox::testing {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& variables) {
  int pipe_fds[2];
  // An empty argv is tested first, so no pipe is opened for it; pid_ and out_ then stay -1.
  if (argv.empty() || ::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  ProcessOptions options;
  options.environment = variables;
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<std::string> arguments = argv;
  std::vector<char*> env_pointers;
  std::vector<char*> arg_pointers;
  for (std::string& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  for (std::string& argument : arguments) arg_pointers.push_back(argument.data());
  arg_pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  if (::posix_spawn(&pid_, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env_pointers.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_ = pipe_fds[0];
}

BackgroundProcess::~BackgroundProcess() {
  Kill();
  if (out_ >= 0) ::close(out_);
}

std::string BackgroundProcess::ReadLine() {
  std::string line;
  char c;
  while (out_ >= 0) {
    // Reads one byte at a time, because no buffer would keep what follows the line feed for the
    // next call.
    const ssize_t n = ::read(out_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

void BackgroundProcess::Kill() { Stop(SIGKILL); }

int BackgroundProcess::Stop(int signal_number) {
  // The check matters: kill with -1 would signal every process this one may signal.
  if (pid_ > 0) ::kill(pid_, signal_number);
  return Wait();
}

int BackgroundProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace parlevox::testing
