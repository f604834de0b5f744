/*
 * Spawns a program and reaps it with wait4, which also returns the resource usage of that child.
 * The pointer arrays borrow from local string vectors that live until the function returns. Wall
 * time runs from just before the spawn until the child is reaped, so it includes process creation.
 */
#include "measured_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>

#include "support/process_runner.h"

namespace parlevox::bench {
namespace {

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// The pointers stay valid only while texts is alive and unchanged; the closing null marks the end
// of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

MeasuredRun RunMeasured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  testing::ProcessOptions options;
  options.environment = environment;
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = testing::ChildEnvironment(options);
  const std::vector<char*> argument_pointers = Pointers(arguments);
  const std::vector<char*> variable_pointers = Pointers(variables);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  MeasuredRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, argument_pointers[0], &actions, nullptr, argument_pointers.data(), variable_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn returns the defaults: exit code -1 and zero measurements.
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  // A signal to this process can interrupt the wait; without the retry, status and usage would be
  // read unfilled.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.peak_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace parlevox::bench
