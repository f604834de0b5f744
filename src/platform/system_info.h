// Facts about the running system and process.
#pragma once

#include <optional>
#include <string>

namespace parlevox {

// Kernel name and release, e.g. "Linux" and "6.1.0-18-amd64"; empty on failure.
std::string KernelName();
std::string KernelRelease();
// PRETTY_NAME of /etc/os-release (else /usr/lib/os-release); empty when unknown.
std::string OsPrettyName();
// Whether the operating system is 64-bit.
bool IsOs64Bit();
// Whether this process runs with administrator rights (effective uid 0).
bool IsPrivileged();
int CurrentProcessId();
// The parent of a process, from /proc; nullopt when unknown.
std::optional<int> ParentProcessId(int pid);
// The executable path of a process; empty when it cannot be read.
std::string ProcessExecutablePath(int pid);
// The host's name; empty on failure.
std::string ComputerName();
// The login session of this process: XDG_SESSION_ID, else the session leader's id.
std::string SessionId();

}  // namespace parlevox
