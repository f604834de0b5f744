#include "platform/linux/window_module_file_linux.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace parlevox {
namespace {

// Known to kernels since 6.3; Debian 12's headers do not have it yet.
constexpr unsigned kMemfdExec = 0x0010U;

ScopedFd Failed(ModuleFileStep step, int code, ModuleFileStep* failed_step, int* error) {
  *failed_step = step;
  *error = code;
  return {};
}

bool WriteAll(int fd, std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      *error = written < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// What the loader does first with the file: a mount or a security policy
// that refuses it says so here with its errno, which the loader's message
// does not keep.
bool CanMapExecutable(int fd, int* error) {
  void* mapping = ::mmap(nullptr, 1, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) {
    *error = errno;
    return false;
  }
  ::munmap(mapping, 1);
  return true;
}

}  // namespace

ScopedFd MakeMemoryModuleFile(std::string_view bytes, ModuleFileStep* failed_step, int* error) {
  // Asked for as executable, as it is meant: a kernel whose vm.memfd_noexec
  // forbids that refuses it here rather than in the middle of the loading.
  ScopedFd file(::memfd_create("ParlevoxSetup-window", MFD_CLOEXEC | kMemfdExec));
  // Older kernels do not know the flag; their memory files are all executable.
  if (!file && errno == EINVAL) file.reset(::memfd_create("ParlevoxSetup-window", MFD_CLOEXEC));
  if (!file) return Failed(ModuleFileStep::kCreate, errno, failed_step, error);
  int code = 0;
  if (!WriteAll(file.get(), bytes, &code)) return Failed(ModuleFileStep::kWrite, code, failed_step, error);
  if (!CanMapExecutable(file.get(), &code)) return Failed(ModuleFileStep::kMapExecutable, code, failed_step, error);
  return file;
}

ScopedFd MakePrivateModuleFile(const std::string& folder, std::string_view bytes, std::string* path,
                               ModuleFileStep* failed_step, int* error) {
  *path = folder + "/ParlevoxSetup-window-" + std::to_string(::getpid()) + ".so";
  ScopedFd file(::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!file) return Failed(ModuleFileStep::kCreate, errno, failed_step, error);
  int code = 0;
  ModuleFileStep step = ModuleFileStep::kWrite;
  if (WriteAll(file.get(), bytes, &code)) {
    step = ModuleFileStep::kMapExecutable;
    if (CanMapExecutable(file.get(), &code)) return file;
  }
  ::unlink(path->c_str());
  return Failed(step, code, failed_step, error);
}

}  // namespace parlevox
