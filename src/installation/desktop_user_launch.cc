/*
 * Starts a program as the desktop user, either directly with the identity of a given process or by
 * asking the user's session manager. The second way yields no process id, so the new process is
 * found by comparing the process lists from before and after the start. Both go through
 * DesktopUserStart and append to the caller's error text, so the reasons of a first failed try
 * survive a second one.
 */
#include "installation/desktop_user_launch.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/system_error_text.h"
#include "platform/system_info.h"

namespace parlevox {
namespace {

// The steps keep the names the program's logs have always used for them.
std::string IdentityFailureText(const IdentityStartFailure& failure) {
  // There is no default label, so a compiler can warn about a step added later; the return after
  // the switch serves kSpawn.
  switch (failure.step) {
    case IdentityStep::kPrivilege:
      return StepFailureText("AdjustTokenPrivileges failed for SeIncreaseQuotaPrivilege: ", failure.error);
    case IdentityStep::kOpenProcess:
      return "Can't open desktop shell process:  " + SystemErrorText(failure.error);
    case IdentityStep::kReadIdentity:
      return "Can't get process token of desktop shell:  " + SystemErrorText(failure.error);
    case IdentityStep::kSpawn:
      break;
  }
  return "CreateProcessWithTokenW failed:  " + SystemErrorText(failure.error);
}

std::optional<ProcessSnapshot> Snapshot(const char* failure_message, std::string* failure) {
  int error = 0;
  auto snapshot = TakeProcessSnapshot(&error);
  if (!snapshot) *failure = StepFailureText(failure_message, error);
  return snapshot;
}

// The parent id is compared as well because the system reuses process ids: 500 with parent 1
// before and 500 with parent 900 after are two processes.
bool SameProcess(const ProcessEntry& a, const ProcessEntry& b) {
  return a.pid == b.pid && a.parent_pid == b.parent_pid;
}

// The steps of RunProcessAsExplorerUser; false with *failure set.
bool StartThroughSessionManager(DesktopUserStart& desktop, const std::string& path,
                                const std::vector<std::string>& arguments, bool wait, ScopedFd* handle,
                                std::string* failure) {
  std::optional<ProcessSnapshot> before;
  if (wait) {
    // Must be taken before the start; otherwise the new process would be in both lists and pass
    // for an old one.
    before = Snapshot("Failed to take processes snapshot before ShellExecute.", failure);
    if (!before) return false;
  }
  const SessionStartResult started = desktop.StartInUserSession(path, arguments);
  // No session manager to ask is the desktop shell missing; a refused start its failed ShellExecute.
  if (!started.tool_started) {
    *failure = StepFailureText("GetShellDispatch() CoCreateInstance failed.", started.error);
    return false;
  }
  if (started.exit_status != 0) {
    // The session manager's own words say why (no bus, no user manager).
    const std::string said = started.message.empty() ? std::string() : "[" + started.message + "]";
    *failure = StepFailureText("IShellDispatch2.ShellExecute failed.", started.exit_status) + said;
    return false;
  }
  // Without wait no snapshot is taken and *handle is left as it was.
  if (!wait) return true;
  const std::optional<ProcessSnapshot> after =
      Snapshot("Failed to take processes snapshot after ShellExecute.", failure);
  // By now the session manager has accepted the start, so false from here does not mean that the
  // program is not running. A missing second snapshot has already set *failure.
  return after && CompareSnapshotsAndFindProcessHandle(before, after, path, handle, failure);
}

}  // namespace

// The line end keeps the texts of successive failures on separate lines when they are appended to
// one string.
std::string StepFailureText(const std::string& message, int code) {
  return message + " Error code: " + std::to_string(code) + "\n";
}

int RunAsProcessUser(DesktopUserStart& desktop, const std::string& path, const std::vector<std::string>& arguments,
                     int pid, std::string* errors) {
  IdentityStartFailure failure;
  const int child = desktop.SpawnAsProcessUser(path, arguments, pid, &failure);
  // Only a positive id counts as a child; anything else becomes -1 with the failed step described.
  if (child > 0) return child;
  *errors += IdentityFailureText(failure);
  return -1;
}

bool RunProcessAsExplorerUser(DesktopUserStart& desktop, const std::string& path,
                              const std::vector<std::string>& arguments, std::string* errors, bool wait,
                              ScopedFd* handle) {
  std::string failure;
  // The reason is collected in a local string so that *errors changes only on failure and the
  // prefix comes before the reason.
  if (StartThroughSessionManager(desktop, path, arguments, wait, handle, &failure)) return true;
  *errors += "RunProcessAsExplorerUser failed: " + failure;
  return false;
}

bool CompareSnapshotsAndFindProcessHandle(const std::optional<ProcessSnapshot>& before,
                                          const std::optional<ProcessSnapshot>& after, const std::string& path,
                                          ScopedFd* handle, std::string* failure) {
  if (!before) {
    *failure = "CompareSnapshotsAndFindProcessHandle failed: hSnapshotBefore is not a valid handle";
    return false;
  }
  if (!after) {
    *failure = "CompareSnapshotsAndFindProcessHandle failed: hSnapshotAfter is not a valid handle";
    return false;
  }
  // /proc names executables by their resolved path; file names are compared exactly.
  std::error_code error_code;
  // Links are resolved so that a path given through a symbolic link still matches the executable's
  // real path. If that fails, the path is compared as it was given.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error_code);
  const std::string wanted = error_code ? path : canonical.string();
  for (const ProcessEntry& entry : *after) {
    const bool seen_before = std::any_of(before->begin(), before->end(),
                                         [&entry](const ProcessEntry& old) { return SameProcess(entry, old); });
    // The executable's path is looked up only for entries that are new, as the test stops at
    // seen_before.
    if (seen_before || ProcessExecutablePath(entry.pid) != wanted) continue;
    int error = 0;
    ScopedFd found = OpenProcessHandle(entry, &error);
    // ESRCH means that the process ended between the snapshot and the opening. It still counts as
    // the one looked for: the search stops with true and an invalid handle, and later entries are
    // not tried.
    if (!found && error != ESRCH) {
      *failure = StepFailureText("CompareSnapshotsAndFindProcessHandle failed: cannot open process handle.", error);
      return false;
    }
    *handle = std::move(found);
    return true;
  }
  *handle = ScopedFd();
  // Finding no process is not a failure, so the caller must test the handle as well as the result.
  return true;
}

}  // namespace parlevox
