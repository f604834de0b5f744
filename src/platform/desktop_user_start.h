// Starting a process as the ordinary desktop user: directly when one of the
// user's processes is ours, with the identity of one of them (needs
// administrator rights), or by asking the user's session manager
// (systemd-run --user) to start it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace parlevox {

// Which step of a start with another process's identity failed.
enum class IdentityStep {
  kPrivilege,     // this process may not change its identity
  kOpenProcess,   // the process does not exist (any more) or cannot be opened
  kReadIdentity,  // its user, groups or environment cannot be read
  kSpawn,         // the new process could not be created or executed
};

struct IdentityStartFailure {
  IdentityStep step = IdentityStep::kSpawn;
  int error = 0;  // errno value
};

struct SessionStartResult {
  bool tool_started = false;  // the session manager's tool could be run
  int error = 0;              // errno value when it could not
  int exit_status = -1;       // the tool's exit status: 0 when the start was accepted
  std::string message;        // what the tool wrote to its standard error (bounded)
};

class DesktopUserStart {
 public:
  virtual ~DesktopUserStart() = default;

  // Starts path (argv = {path, arguments...}) as a child of this process as
  // the user of process pid. When that is this process's own user: directly,
  // in a session of its own, standard streams on /dev/null, in the home
  // folder, with this process's environment. Otherwise (which needs
  // administrator rights) with that process's user, group, supplementary
  // groups and environment. Returns the child's id, or -1 with *failure set.
  virtual int SpawnAsProcessUser(const std::string& path, const std::vector<std::string>& arguments, int pid,
                                 IdentityStartFailure* failure) = 0;

  // Asks the user's session manager to start path, with this process's
  // settings file and XDG folders, and waits until it has been executed (or
  // has failed to be).
  virtual SessionStartResult StartInUserSession(const std::string& path, const std::vector<std::string>& arguments) = 0;
};

// The system's: "systemd-run" looked up in PATH.
DesktopUserStart& SystemDesktopUserStart();
// The same with another session tool (an absolute path), for tests.
std::unique_ptr<DesktopUserStart> MakeDesktopUserStart(std::string session_tool);

}  // namespace parlevox
