#include "platform/window_system.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/logging.h"
#include "base/scoped_resource.h"
#include "base/system_error_text.h"
#include "platform/shared_library.h"

// The module's bytes, linked into the program (bounds from the assembler);
// absent from programs that link the window system in.
extern "C" {
extern const char parlevox_window_module_start[] __attribute__((weak));
extern const char parlevox_window_module_end[] __attribute__((weak));
}

namespace parlevox {
namespace {

WindowSystem registered{};
bool is_registered = false;

// The program stays one file: the module is written to an anonymous memory
// file and loaded from there.
void LoadModule() {
  if (parlevox_window_module_start == nullptr || parlevox_window_module_end == nullptr) {
    LogLine("WindowSystem: this program has no window module");
    return;
  }
  ScopedFd file(::memfd_create("ParlevoxSetup-window", MFD_CLOEXEC));
  if (!file) {
    LogLine("WindowSystem: cannot make the module's file [%s]", SystemErrorText(errno).c_str());
    return;
  }
  for (const char* data = parlevox_window_module_start; data < parlevox_window_module_end;) {
    const ssize_t written = ::write(file.get(), data, static_cast<std::size_t>(parlevox_window_module_end - data));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      LogLine("WindowSystem: cannot write the module [%s]", SystemErrorText(written < 0 ? errno : EIO).c_str());
      return;
    }
    data += written;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(file.get());
  // Its constructors register it as it loads.
  std::string error;
  if (LoadSharedLibrary(path.c_str(), &error) == nullptr)
    LogLine("WindowSystem: cannot load the module [%s]", error.c_str());
}

}  // namespace

void RegisterWindowSystem(const WindowSystem& system) {
  registered = system;
  is_registered = true;
}

const WindowSystem* GetWindowSystem() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!is_registered) LoadModule();
  });
  return is_registered ? &registered : nullptr;
}

}  // namespace parlevox
