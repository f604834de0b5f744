#include "platform/window_system.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "base/logging.h"
#include "base/scoped_resource.h"
#include "base/system_error_text.h"
#include "platform/linux/window_module_file_linux.h"
#include "platform/private_folder.h"
#include "platform/runtime_folder.h"
#include "platform/shared_library.h"
#include "platform/system_folders.h"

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
std::string load_error;

enum class Load { kLoaded, kFileRefused, kFailed };

const char* Verb(ModuleFileStep step) {
  switch (step) {
    case ModuleFileStep::kCreate:
      return "make";
    case ModuleFileStep::kWrite:
      return "write";
    case ModuleFileStep::kMapExecutable:
      return "map executable";
  }
  return "use";
}

// Its constructors register it as it loads.
Load LoadFrom(const std::string& path) {
  if (LoadSharedLibrary(path.c_str(), &load_error) != nullptr) return Load::kLoaded;
  // The loader names what failed: the file itself (it could not be mapped),
  // or a library it needs, which no other file of the module would find.
  return load_error.rfind(path + ":", 0) == 0 ? Load::kFileRefused : Load::kFailed;
}

Load LoggingLoadFromMemoryFile(std::string_view module) {
  ModuleFileStep step{};
  int error = 0;
  const ScopedFd file = MakeMemoryModuleFile(module, &step, &error);
  if (!file) {
    load_error = std::string("cannot ") + Verb(step) + " the module's memory file: " + SystemErrorText(error);
    LogLine("WindowSystem: cannot %s the module's memory file [%s]", Verb(step), SystemErrorText(error).c_str());
    return Load::kFileRefused;
  }
  const Load load = LoadFrom("/proc/self/fd/" + std::to_string(file.get()));
  if (load == Load::kFileRefused)
    LogLine("WindowSystem: cannot load the module's memory file [%s]", load_error.c_str());
  return load;
}

Load LoggingLoadFromPrivateFile(const std::string& folder, std::string_view module) {
  std::string path;
  ModuleFileStep step{};
  int error = 0;
  const ScopedFd file = MakePrivateModuleFile(folder, module, &path, &step, &error);
  if (!file) {
    load_error = std::string("cannot ") + Verb(step) + " " + path + ": " + SystemErrorText(error);
    LogLine("WindowSystem: cannot %s the module's private file [%s] [%s]", Verb(step), path.c_str(),
            SystemErrorText(error).c_str());
    return Load::kFileRefused;
  }
  // Loaded by its name, which needs no /proc, and removed at once: the
  // loader keeps what it mapped.
  const Load load = LoadFrom(path);
  ::unlink(path.c_str());
  if (load == Load::kLoaded)
    LogLine("WindowSystem: the module is loaded from a private file, removed once loaded [%s]", path.c_str());
  if (load == Load::kFileRefused) {
    LogLine("WindowSystem: cannot load the module's private file [%s] [%s]", path.c_str(), load_error.c_str());
  }
  return load;
}

// The runtime folder, then the cache's runtime folder: each only when it is
// a real folder of this user's that nobody else may enter, as the module's
// code must not be replaceable between its writing and its loading.
std::vector<std::string> LoggingPrivateFolders() {
  std::vector<std::string> tried;
  std::vector<std::string> folders;
  const auto add = [&](const std::string& base, const std::vector<std::string>& components) {
    std::string folder = base == "/" ? std::string() : base;
    for (const std::string& component : components) folder += "/" + component;
    if (std::find(tried.begin(), tried.end(), folder) != tried.end()) return;
    tried.push_back(folder);
    const PrivateFolderResult result = MakePrivateFolder(base, components);
    if (result == PrivateFolderResult::kReady) {
      folders.push_back(folder);
    } else {
      LogLine("WindowSystem: the folder for the module's private file [%s] %s", folder.c_str(),
              DescribePrivateFolderResult(result));
    }
  };
  if (const std::string runtime = RuntimeFolder(); !runtime.empty()) {
    const std::size_t slash = runtime.rfind('/');
    add(slash == 0 ? "/" : runtime.substr(0, slash), {runtime.substr(slash + 1)});
  }
  if (const std::string cache = GetSystemFolder(SystemFolder::kProgramData); !cache.empty()) {
    CreateDirectories(cache);  // a new user may have none yet
    add(cache, {"Zelvan", "runtime"});
  }
  return folders;
}

// The program stays one file: the module is written to an anonymous memory
// file and loaded from there, or from a private file where the system
// refuses to run code from memory files.
void LoggingLoadModule() {
  if (parlevox_window_module_start == nullptr || parlevox_window_module_end == nullptr) {
    load_error = "this program has no window module";
    LogLine("WindowSystem: this program has no window module");
    return;
  }
  const std::string_view module(parlevox_window_module_start,
                                static_cast<std::size_t>(parlevox_window_module_end - parlevox_window_module_start));
  Load load = LoggingLoadFromMemoryFile(module);
  if (load == Load::kFileRefused) {
    LogLine("WindowSystem: the module is loaded from a private file instead");
    for (const std::string& folder : LoggingPrivateFolders()) {
      load = LoggingLoadFromPrivateFile(folder, module);
      if (load != Load::kFileRefused) break;
    }
  }
  if (load != Load::kLoaded) LogLine("WindowSystem: cannot load the module [%s]", load_error.c_str());
}

}  // namespace

void RegisterWindowSystem(const WindowSystem& system) {
  registered = system;
  is_registered = true;
}

const WindowSystem* GetWindowSystem() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!is_registered) LoggingLoadModule();
  });
  return is_registered ? &registered : nullptr;
}

std::string WindowSystemLoadError() { return GetWindowSystem() != nullptr ? std::string() : load_error; }

}  // namespace parlevox
