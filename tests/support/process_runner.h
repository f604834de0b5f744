// Runs a real child process and collects its exit code and output.
#pragma once

#include <map>
#include <string>
#include <vector>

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
  std::string input;  // written to the child's standard input
  // Standard input is a pseudo-terminal (canonical mode, no echo) that
  // receives input; "\x04" at the start of a line ends the input.
  bool terminal_input = false;
  int timeout_seconds = 120;
};

// This process's environment with options' variables set and unset, as NAME=VALUE.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options);

// argv[0] is the program's path.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// The same with only extra environment variables.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);

// Path of a built program of the project (ParlevoxSetup, zelvan-reg, standins/...).
std::string BuiltProgram(const std::string& name);

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& content);

}  // namespace parlevox::testing
