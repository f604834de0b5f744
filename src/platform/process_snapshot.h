// The processes of the system at one moment, and handles on single processes
// that stay valid however the process id is reused later.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/scoped_resource.h"

namespace parlevox {

struct ProcessEntry {
  int pid = 0;
  int parent_pid = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot; tells a reused process id apart
};

// Every process visible in /proc, in the order the folder lists them;
// nullopt with *error set when /proc cannot be read.
std::optional<std::vector<ProcessEntry>> TakeProcessSnapshot(int* error);

// A handle (pidfd) on the process of the entry, only while the process with
// that id is still the one the entry saw (same start time). Invalid with
// *error set otherwise (ESRCH when it has ended).
ScopedFd OpenProcessHandle(const ProcessEntry& entry, int* error);

// Waits without time limit until the process ends. Its exit code when it is a
// child of this process; -1 when it is not, was ended by a signal or the wait failed.
int WaitForProcessHandle(int handle);

}  // namespace parlevox
