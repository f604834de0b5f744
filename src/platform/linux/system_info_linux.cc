/*
 * Answers questions about the running system and its processes from uname, the os-release files,
 * /proc and the environment. Nothing is cached, so each call reads its source anew. A failed
 * lookup gives an empty string or nullopt, except in IsOs64Bit, which then goes by the program's
 * own pointer size.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace parlevox {
namespace {

std::string ReadOsReleaseField(const char* path, std::string_view key) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // The '=' must follow the key directly, so that the key NAME does not match a line such as
    // NAME_X=1.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') {
      continue;
    }
    std::string value = line.substr(key.size() + 1);
    // The size test keeps a lone quote character, which is both front and back, from counting as a
    // pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

}  // namespace

std::string KernelName() {
  utsname name{};
  return ::uname(&name) == 0 ? name.sysname : "";
}

std::string KernelRelease() {
  utsname name{};
  return ::uname(&name) == 0 ? name.release : "";
}

std::string OsPrettyName() {
  std::string name = ReadOsReleaseField("/etc/os-release", "PRETTY_NAME");
  // Also reached when the first file exists but lacks the field or leaves it empty.
  if (name.empty()) name = ReadOsReleaseField("/usr/lib/os-release", "PRETTY_NAME");
  return name;
}

bool IsOs64Bit() {
  utsname name{};
  if (::uname(&name) != 0) return sizeof(void*) == 8;
  const std::string machine = name.machine;
  // This is the kernel's machine name, so a 32-bit program on a 64-bit kernel can still get true.
  return machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x" ||
         machine == "riscv64";
}

bool IsPrivileged() { return ::geteuid() == 0; }

int CurrentProcessId() { return static_cast<int>(::getpid()); }

std::optional<int> ParentProcessId(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("PPid:", 0) == 0) {
      char* end = nullptr;
      const long parent = std::strtol(line.c_str() + 5, &end, 10);
      // strtol skips the blanks after the colon; end still at its starting point means that no
      // digits were read.
      if (end != line.c_str() + 5) return static_cast<int>(parent);
    }
  }
  return std::nullopt;
}

std::string ProcessExecutablePath(int pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string ComputerName() {
  char name[256] = {};
  // The last byte stays zero, since a name that had to be cut may come back without a terminator.
  if (::gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

std::string SessionId() {
  const char* session = std::getenv("XDG_SESSION_ID");
  if (session != nullptr && session[0] != '\0') return session;
  const pid_t leader = ::getsid(0);
  return leader >= 0 ? std::to_string(leader) : std::string();
}

}  // namespace parlevox
