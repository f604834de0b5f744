// Starting and waiting for child processes. Arguments travel as a vector and
// are never joined and split again, so no value can add arguments.
#pragma once

#include <string>
#include <vector>

namespace parlevox {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // Starts path (not searched in PATH) with argv = {path, arguments...}, this
  // process's environment and working folder, default signal handling and
  // only the standard streams open. Returns the new process id, or -1 with
  // *error set to the errno value. Does not log.
  virtual int Spawn(const std::string& path, const std::vector<std::string>& arguments, int* error) = 0;

  // Blocks until the process ends and reaps it. Its exit status, or -1 when
  // it was ended by a signal or the wait failed. Does not log.
  virtual int Wait(int pid) = 0;

  // Lets the process run on; it is reaped when it ends, so it never stays a zombie.
  virtual void Detach(int pid) = 0;
};

// The system's launcher (posix_spawn); lives for the whole process.
ProcessLauncher& SystemProcessLauncher();

}  // namespace parlevox
