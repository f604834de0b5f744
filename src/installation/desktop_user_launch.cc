#include "installation/desktop_user_launch.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "base/system_error_text.h"
#include "platform/system_info.h"

namespace parlevox {
namespace {

// The steps keep the names the program's logs have always used for them.
std::string IdentityFailureText(const IdentityStartFailure& failure) {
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

ProcessSnapshot Snapshot(const char* failure_message) {
  int error = 0;
  auto snapshot = TakeProcessSnapshot(&error);
  if (!snapshot) throw std::runtime_error(StepFailureText(failure_message, error));
  return std::move(*snapshot);
}

bool SameProcess(const ProcessEntry& a, const ProcessEntry& b) {
  return a.pid == b.pid && a.parent_pid == b.parent_pid;
}

}  // namespace

std::string StepFailureText(const std::string& message, int code) {
  return message + " Error code: " + std::to_string(code) + "\n";
}

int RunAsProcessUser(DesktopUserStart& desktop, const std::string& path, const std::vector<std::string>& arguments,
                     int pid, std::string* errors) {
  IdentityStartFailure failure;
  const int child = desktop.SpawnAsProcessUser(path, arguments, pid, &failure);
  if (child > 0) return child;
  *errors += IdentityFailureText(failure);
  return -1;
}

bool RunProcessAsExplorerUser(DesktopUserStart& desktop, const std::string& path,
                              const std::vector<std::string>& arguments, std::string* errors, bool wait,
                              ScopedFd* handle) {
  try {
    std::optional<ProcessSnapshot> before;
    if (wait) before = Snapshot("Failed to take processes snapshot before ShellExecute.");
    const SessionStartResult started = desktop.StartInUserSession(path, arguments);
    // No session manager to ask is the desktop shell missing; a refused start its failed ShellExecute.
    if (!started.tool_started)
      throw std::runtime_error(StepFailureText("GetShellDispatch() CoCreateInstance failed.", started.error));
    if (started.exit_status != 0) {
      // The session manager's own words say why (no bus, no user manager).
      const std::string said = started.message.empty() ? std::string() : "[" + started.message + "]";
      throw std::runtime_error(StepFailureText("IShellDispatch2.ShellExecute failed.", started.exit_status) + said);
    }
    if (wait) {
      const ProcessSnapshot after = Snapshot("Failed to take processes snapshot after ShellExecute.");
      *handle = CompareSnapshotsAndFindProcessHandle(before, after, path);
    }
    return true;
  } catch (const std::runtime_error& failure) {
    *errors += "RunProcessAsExplorerUser failed: ";
    *errors += failure.what();
    return false;
  }
}

ScopedFd CompareSnapshotsAndFindProcessHandle(const std::optional<ProcessSnapshot>& before,
                                              const std::optional<ProcessSnapshot>& after, const std::string& path) {
  if (!before) {
    throw std::runtime_error("CompareSnapshotsAndFindProcessHandle failed: hSnapshotBefore is not a valid handle");
  }
  if (!after) {
    throw std::runtime_error("CompareSnapshotsAndFindProcessHandle failed: hSnapshotAfter is not a valid handle");
  }
  // /proc names executables by their resolved path; file names are compared exactly.
  std::error_code error_code;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error_code);
  const std::string wanted = error_code ? path : canonical.string();
  for (const ProcessEntry& entry : *after) {
    const bool seen_before = std::any_of(before->begin(), before->end(),
                                         [&entry](const ProcessEntry& old) { return SameProcess(entry, old); });
    if (seen_before || ProcessExecutablePath(entry.pid) != wanted) continue;
    int error = 0;
    ScopedFd handle = OpenProcessHandle(entry, &error);
    if (handle || error == ESRCH) return handle;
    throw std::runtime_error(
        StepFailureText("CompareSnapshotsAndFindProcessHandle failed: cannot open process handle.", error));
  }
  return ScopedFd();
}

}  // namespace parlevox
