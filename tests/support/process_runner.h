// Runs a real child process to its end and collects its exit code and output.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace parlevox::testing {

// argv[0] is the program's path. Returns once the child and every process
// holding its output have ended, or kills the child after options.timeout_seconds.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// The same with only extra environment variables.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);

// Runs the commands at the same time, each waited for on a thread of its own;
// their results in the commands' order.
std::vector<ProcessResult> RunProcessesAtOnce(const std::vector<std::vector<std::string>>& commands,
                                              const ProcessOptions& options = {});

// Path of a built program of the project (ParlevoxSetup, zelvan-reg, standins/...).
std::string BuiltProgram(const std::string& name);

// The file's bytes; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& content);

}  // namespace parlevox::testing
