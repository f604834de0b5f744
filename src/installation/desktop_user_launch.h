// The two ways of starting a process as the desktop user that StartUsingPid
// tries in order. Each appends a description of its failure to the caller's
// error text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/scoped_resource.h"
#include "platform/desktop_user_start.h"
#include "platform/process_snapshot.h"

namespace parlevox {

using ProcessSnapshot = std::vector<ProcessEntry>;

// Starts path with the identity of process pid. The child's process id, or
// -1 with the failure appended to *errors.
int RunAsProcessUser(DesktopUserStart& desktop, const std::string& path, const std::vector<std::string>& arguments,
                     int pid, std::string* errors);

// Has the user's session manager start path. With wait, *handle receives the
// new process found by comparing process snapshots taken before and after,
// or stays invalid when none was found. False with the failure appended to
// *errors.
bool RunProcessAsExplorerUser(DesktopUserStart& desktop, const std::string& path,
                              const std::vector<std::string>& arguments, std::string* errors, bool wait,
                              ScopedFd* handle);

// Sets *handle to the first process of after that is not in before (same id
// and parent id) and runs the executable at path; to an invalid handle when
// there is none, or when it ended before it could be opened. False with
// *failure set for a missing snapshot or a process that cannot be opened.
bool CompareSnapshotsAndFindProcessHandle(const std::optional<ProcessSnapshot>& before,
                                          const std::optional<ProcessSnapshot>& after, const std::string& path,
                                          ScopedFd* handle, std::string* failure);

// "<message> Error code: <code>" and a line end: how a failed step describes itself.
std::string StepFailureText(const std::string& message, int code);

}  // namespace parlevox
