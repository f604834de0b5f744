// Starting and waiting for child processes. Arguments travel as a vector and
// are never joined and split again, so no value can add arguments.
#pragma once

#include <string>
#include <vector>

#include "platform/read_only_file.h"

namespace parlevox {

struct SpawnOptions {
  bool search_path = false;          // look a bare program name up in PATH
  bool new_session = false;          // its own session, so it outlives our terminal
  bool null_standard_io = false;     // standard input and output to /dev/null
  bool null_standard_error = false;  // standard error to /dev/null
  int standard_error = -1;           // else a descriptor of ours as its standard error (-1: ours)
  bool new_process_group = false;    // a group of its own: the terminal's Ctrl+C does not reach it
  std::string working_folder;        // empty: ours
  // NAME=VALUE, each set for it over ours of that name (SpawnProcess only).
  std::vector<std::string> added_environment;
};

// Starts path with argv = {path, arguments...}, this process's environment,
// default signal handling and no descriptor of ours beyond the standard
// streams. Returns the new process id, or -1 with *error set to the errno
// value (also when the working folder cannot be entered).
int SpawnProcess(const std::string& path, const std::vector<std::string>& arguments, const SpawnOptions& options,
                 int* error);

// Starts the open file itself, never looked up by path again: argv =
// {program.path(), arguments...}, otherwise as SpawnProcess (search_path is
// not used). The program gets its own file as descriptor 3, which a script's
// interpreter reads it through (/dev/fd/3).
int SpawnProcessFromFile(const ReadOnlyFile& program, const std::vector<std::string>& arguments,
                         const SpawnOptions& options, int* error);

// How a waited-for process ended.
struct ProcessEnd {
  int exit_code = -1;  // its exit status; -1 when a signal ended it or the wait failed
  int signal = 0;      // the signal that ended it; 0 when it exited or the wait failed
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // SpawnProcess with the default options (path not searched in PATH).
  virtual int Spawn(const std::string& path, const std::vector<std::string>& arguments, int* error) = 0;
  // SpawnProcessFromFile with the default options.
  virtual int SpawnFromFile(const ReadOnlyFile& program, const std::vector<std::string>& arguments, int* error) = 0;

  // Blocks until the process ends and reaps it. Its exit status, or -1 when
  // it was ended by a signal or the wait failed.
  virtual int Wait(int pid) = 0;
  // Wait, also telling the signal that ended the process; a launcher that
  // cannot tell reports none.
  virtual ProcessEnd WaitForEnd(int pid) { return {Wait(pid), 0}; }

  // Lets the process run on; it is reaped when it ends, so it never stays a zombie.
  virtual void Detach(int pid) = 0;
};

// The system's launcher (posix_spawn); lives for the whole process.
ProcessLauncher& SystemProcessLauncher();
// The same, with each child in a process group of its own, for a program
// whose own Ctrl+C on the terminal must not end the children it waits for.
ProcessLauncher& OwnGroupProcessLauncher();

}  // namespace parlevox
