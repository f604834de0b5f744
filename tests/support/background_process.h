// A child process that runs beside the test until it ends or the test kills
// it, for holders of locks and other long-lived peers. Its standard output is
// read line by line.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace parlevox::testing {

class BackgroundProcess {
 public:
  // argv[0] is the program's path; the variables are added to this process's
  // environment. started() is false when the program could not be started.
  BackgroundProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& variables);
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  // Kills the child if it still runs.
  ~BackgroundProcess();

  bool started() const { return pid_ > 0; }
  // Blocks until the child prints a whole line (returned without its line
  // feed) or closes its output (then what was printed, maybe empty).
  std::string ReadLine();
  // Ends the child with SIGKILL, as a crash or a kill from outside would, and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace parlevox::testing
