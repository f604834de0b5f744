// Runs a program to its end and measures it: wall time, the CPU time of the
// process and of the children it waited for, and the largest resident size
// among them. Standard output and error go to /dev/null.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace parlevox::bench {

struct MeasuredRun {
  int exit_code = -1;  // -1 when it could not start or a signal ended it
  double wall_seconds = 0;
  double cpu_seconds = 0;  // user and system
  long peak_kib = 0;
};

// argv[0] is the program's path; environment is added to this process's own.
MeasuredRun RunMeasured(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& environment = {});

}  // namespace parlevox::bench
