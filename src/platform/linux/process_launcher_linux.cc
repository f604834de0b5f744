/*
 * Starts child processes with posix_spawn and collects how they end. SpawnProcess turns the
 * options into file actions, attributes, arguments and an environment, and any failing step ends
 * in Failed. The launcher class keeps one set of options for all its children and adds waiting. A
 * child's pid goes either to a wait or to Detach, which waits on a thread of its own, so that the
 * ended child does not remain a zombie.
 */
#include "platform/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/scoped_resource.h"

extern char** environ;

namespace parlevox {
namespace {

// Free releases only what the init call set up; the object itself lives on the stack of
// SpawnProcess.
struct FileActionsTraits {
  static posix_spawn_file_actions_t* InvalidValue() noexcept { return nullptr; }
  static void Free(posix_spawn_file_actions_t* actions) noexcept { posix_spawn_file_actions_destroy(actions); }
};
struct SpawnAttributesTraits {
  static posix_spawnattr_t* InvalidValue() noexcept { return nullptr; }
  static void Free(posix_spawnattr_t* attributes) noexcept { posix_spawnattr_destroy(attributes); }
};

// The posix_spawn family returns its error number instead of setting errno, so the result is
// passed in.
int Failed(int result, int* error) {
  *error = result;
  return -1;
}

// Ours with the added variables in place of ours of the same names.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& added) {
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // The name keeps its "=", so an added "PATH=/x" replaces "PATH=/bin" but not "PATHS=1". An
    // entry without "=" gives an empty name (npos + 1 is 0) and is kept.
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& value) {
      return !name.empty() && std::string_view(value).substr(0, name.size()) == name;
    });
    if (!replaced) environment.push_back(*entry);
  }
  // The pointers lead into the strings of added and into environ, so both must stay unchanged
  // until the child is spawned.
  for (const std::string& value : added) environment.push_back(const_cast<char*>(value.c_str()));
  environment.push_back(nullptr);
  return environment;
}

}  // namespace

int SpawnProcess(const std::string& path, const std::vector<std::string>& arguments, const SpawnOptions& options,
                 int* error) {
  posix_spawn_file_actions_t actions_storage;
  posix_spawnattr_t attributes_storage;
  if (const int result = posix_spawn_file_actions_init(&actions_storage); result != 0) return Failed(result, error);
  ScopedResource<posix_spawn_file_actions_t*, FileActionsTraits> actions(&actions_storage);
  if (const int result = posix_spawnattr_init(&attributes_storage); result != 0) return Failed(result, error);
  ScopedResource<posix_spawnattr_t*, SpawnAttributesTraits> attributes(&attributes_storage);

  // Like a process started without handle inheritance: only the standard
  // streams, and no signal disposition or mask of ours carried over.
  sigset_t all_signals;
  sigset_t no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  if (options.new_process_group) flags |= POSIX_SPAWN_SETPGROUP;  // group 0: the child's own
  // In order: the given standard error takes its place before the rest of ours closes.
  int result = 0;
  // The null device wins when a descriptor is given as well.
  if (options.null_standard_error) {
    result = posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  } else if (options.standard_error >= 0) {
    result = posix_spawn_file_actions_adddup2(actions.get(), options.standard_error, 2);
  }
  // With descriptor 7 as standard error, 7 is first copied to 2 and then closed with everything
  // from 3 up; the other order would leave nothing to copy.
  if (result == 0) result = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (result == 0 && options.null_standard_io) {
    result = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (result == 0) result = posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  if (result == 0 && !options.working_folder.empty()) {
    // The child changes folder before it starts the program, so a relative program path is
    // resolved from the working folder.
    result = posix_spawn_file_actions_addchdir_np(actions.get(), options.working_folder.c_str());
  }
  if (result == 0) result = posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
  if (result == 0) result = posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  if (result == 0) result = posix_spawnattr_setflags(attributes.get(), flags);
  if (result != 0) return Failed(result, error);

  std::vector<char*> argv;
  // Two more than the arguments: the program's path as argv[0] and the closing null.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> added_environment;
  if (!options.added_environment.empty()) added_environment = ChildEnvironment(options.added_environment);
  // ChildEnvironment returns at least the closing null, so an empty vector means that nothing was
  // added and ours is passed on unchanged.
  char* const* environment = added_environment.empty() ? environ : added_environment.data();
  pid_t pid = -1;
  // Only posix_spawnp looks a name without a slash up in PATH.
  result = options.search_path
               ? posix_spawnp(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environment)
               : posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environment);
  if (result != 0) return Failed(result, error);
  return pid;
}

namespace {

class LinuxProcessLauncher final : public ProcessLauncher {
 public:
  explicit LinuxProcessLauncher(SpawnOptions options) : options_(options) {}

  int Spawn(const std::string& path, const std::vector<std::string>& arguments, int* error) override {
    return SpawnProcess(path, arguments, options_, error);
  }

  int SpawnFromFile(const ReadOnlyFile& program, const std::vector<std::string>& arguments, int* error) override {
    return SpawnProcessFromFile(program, arguments, options_, error);
  }

  // The signal is dropped here: a child ended by one shows only as -1. WaitForEnd tells which it
  // was.
  int Wait(int pid) override { return WaitForEnd(pid).exit_code; }

  // Blocks until the child ends. An exit with code 3 gives {3, 0}, an end by signal 9 gives {-1,
  // 9}. A pid that cannot be waited for, such as one already collected, gives the default
  // ProcessEnd.
  ProcessEnd WaitForEnd(int pid) override {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return {};
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    if (!WIFEXITED(status)) return {};
    return {WEXITSTATUS(status), 0};
  }

  // Returns at once. The thread collects the child, so the caller must not wait for the same pid
  // afterwards.
  void Detach(int pid) override {
    try {
      std::thread([this, pid] { Wait(pid); }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the child stays a zombie until this process ends.
    }
  }

 private:
  const SpawnOptions options_;
};

}  // namespace

ProcessLauncher& SystemProcessLauncher() {
  static LinuxProcessLauncher* const launcher =
      new LinuxProcessLauncher({});  // never destroyed: detached reapers use it
  return *launcher;
}

// An interrupt typed at the terminal goes to the foreground process group and so does not reach
// these children. The options take effect on the first call only, which creates the launcher; like
// the other one it is never destroyed, because of the detached threads.
ProcessLauncher& OwnGroupProcessLauncher() {
  SpawnOptions options;
  options.new_process_group = true;
  static LinuxProcessLauncher* const launcher = new LinuxProcessLauncher(options);
  return *launcher;
}

}  // namespace parlevox
