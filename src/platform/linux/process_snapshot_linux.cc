#include "platform/process_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace parlevox {
namespace {

struct DirTraits {
  static DIR* InvalidValue() noexcept { return nullptr; }
  static void Free(DIR* dir) noexcept { ::closedir(dir); }
};

// Reads /proc/PID/stat: "pid (comm) state ppid ... starttime(22nd field) ...".
// The command name may hold blanks and parentheses, so fields count from the last ')'.
std::optional<ProcessEntry> ReadStat(int proc_fd, const char* name) {
  ScopedFd fd(::openat(proc_fd, (std::string(name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[1024];
  ssize_t length;
  do {
    length = ::read(fd.get(), buffer, sizeof(buffer) - 1);
  } while (length < 0 && errno == EINTR);
  if (length <= 0) return std::nullopt;
  buffer[length] = '\0';
  const char* close = std::strrchr(buffer, ')');
  if (close == nullptr) return std::nullopt;
  ProcessEntry entry;
  entry.pid = std::atoi(buffer);
  // After ')': field 3 is the state, field 4 the parent, field 22 the start time.
  const char* field = close + 1;
  for (int number = 3; number <= 22; ++number) {
    while (*field == ' ') ++field;
    if (*field == '\0') return std::nullopt;
    if (number == 4) entry.parent_pid = std::atoi(field);
    if (number == 22) entry.start_time = std::strtoull(field, nullptr, 10);
    while (*field != ' ' && *field != '\0') ++field;
  }
  return entry;
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<ProcessEntry>> TakeProcessSnapshot(int* error) {
  ScopedFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) {
    *error = errno;
    return std::nullopt;
  }
  ScopedResource<DIR*, DirTraits> dir(::fdopendir(::dup(proc.get())));
  if (!dir) {
    *error = errno;
    return std::nullopt;
  }
  std::vector<ProcessEntry> entries;
  while (const dirent* item = ::readdir(dir.get())) {
    if (!IsNumber(item->d_name)) continue;
    // A process that ends while the folder is read is simply not listed.
    if (auto entry = ReadStat(proc.get(), item->d_name)) entries.push_back(*entry);
  }
  return entries;
}

ScopedFd OpenProcessHandle(const ProcessEntry& entry, int* error) {
  ScopedFd handle(static_cast<int>(::syscall(SYS_pidfd_open, entry.pid, 0)));
  if (!handle) {
    *error = errno;
    return handle;
  }
  // Checked after the handle exists: from now on the id cannot be reused under it.
  ScopedFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto now = proc ? ReadStat(proc.get(), std::to_string(entry.pid).c_str()) : std::nullopt;
  if (!now || now->start_time != entry.start_time) {
    *error = ESRCH;
    return ScopedFd();
  }
  return handle;
}

int WaitForProcessHandle(int handle) {
  pollfd ready{handle, POLLIN, 0};
  int result;
  do {
    result = ::poll(&ready, 1, -1);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return -1;
  siginfo_t info{};
  do {
    result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(handle), &info, WEXITED);
  } while (result < 0 && errno == EINTR);
  if (result != 0 || info.si_code != CLD_EXITED) return -1;
  return info.si_status;
}

}  // namespace parlevox
