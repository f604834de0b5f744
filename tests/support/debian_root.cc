#include "support/debian_root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/process_runner.h"
#include "support/text_search.h"

namespace parlevox::testing {
namespace {

namespace fs = std::filesystem;

// Run by the host's sh as the first process of the new PID namespace:
// "$0 LOWER UPPER WORK MERGED [BIND...] -- COMMAND...". It mounts the
// overlay, the system folders and the binds (each read-only at its own
// path), runs the command in the root, then waits until every process the
// command left running has ended (kill -0 -1 fails once none is left; the
// waits for sleep reap the orphans), since the namespace ends with it.
constexpr char kEnterScript[] = R"sh(
set -e
lower=$1 upper=$2 work=$3 merged=$4
shift 4
fail() { echo "debian-root: $*" >&2; exit 125; }
mount -t overlay overlay -o "lowerdir=$lower,upperdir=$upper,workdir=$work" "$merged" || fail "no overlay over $lower"
mount -t proc proc "$merged/proc" || fail "no /proc"
mount --rbind /dev "$merged/dev" || fail "no /dev"
mount -t tmpfs -o mode=1777 tmpfs "$merged/tmp" || fail "no /tmp"
while [ "$1" != -- ]; do
  if [ -d "$1" ]; then
    mkdir -p "$merged$1"
  else
    mkdir -p "$merged$(dirname "$1")"
    : >"$merged$1"
  fi
  mount --bind "$1" "$merged$1" && mount -o remount,bind,ro "$merged$1" || fail "cannot bind $1"
  shift
done
shift
set +e
chroot "$merged" "$@"
status=$?
while kill -0 -1 2>/dev/null; do sleep 0.05; done
exit $status
)sh";

std::string Tail(const std::string& path, std::size_t lines) {
  const std::vector<std::string> all = SplitLines(ReadFileText(path));
  if (all.empty()) return "  (" + path + ": nothing)\n";
  std::string text = "  " + path + ":\n";
  for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) text += "  " + all[i] + "\n";
  return text;
}

}  // namespace

std::string DebianRoot::Folder() {
  const ProcessResult result = RunProcess({std::string(PARLEVOX_SOURCE_DIR) + "/scripts/deps-cache"});
  std::string folder = result.out;
  while (!folder.empty() && folder.back() == '\n') folder.pop_back();
  if (result.exit_code != 0 || folder.empty()) throw std::runtime_error("scripts/deps-cache failed: " + result.err);
  return folder + "/roots";
}

DebianRoot::DebianRoot(const std::string& name, int wait_seconds) {
  const std::string roots = Folder();
  lower_ = roots + "/" + name;
  const std::string why_not = "the Debian root " + lower_ + " is not made (scripts/make-debian-roots makes it; " +
                              "./test starts it beside the builds, logging to build-roots.log):\n" +
                              Tail(std::string(PARLEVOX_SOURCE_DIR) + "/build-roots.log", 30) +
                              Tail(roots + "/" + name + ".log", 10);
  if (!fs::is_directory(roots)) throw std::runtime_error(why_not);
  // The making holds the lock exclusively for as long as it runs.
  lock_.reset(::open((roots + "/.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!lock_) throw std::runtime_error("cannot open " + roots + "/.lock");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (::flock(lock_.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) throw std::runtime_error("cannot lock " + roots + "/.lock");
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the Debian roots were still being made after " + std::to_string(wait_seconds) + " s; " +
                               why_not);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The recipe is written last, once the root is whole.
  if (!fs::exists(lower_ + ".recipe") || !fs::is_directory(lower_)) throw std::runtime_error(why_not);

  std::string pattern = (fs::temp_directory_path() / "parlevox-root-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  scratch_ = pattern;
  upper_ = scratch_ + "/upper";
  work_ = scratch_ + "/work";
  merged_ = scratch_ + "/merged";
  for (const std::string& folder : {upper_, work_, merged_}) fs::create_directories(folder);
  // The upper folder's mode is the root folder's.
  fs::permissions(upper_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

DebianRoot::~DebianRoot() {
  std::error_code error;
  if (!scratch_.empty()) fs::remove_all(scratch_, error);
}

std::vector<std::string> DebianRoot::Command(const std::vector<std::string>& argv,
                                             const std::map<std::string, std::string>& environment,
                                             const std::vector<std::string>& binds) const {
  std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "--pid", "--fork", "--kill-child", "--"};
  command.insert(command.end(), {"/bin/sh", "-c", kEnterScript, "debian-root", lower_, upper_, work_, merged_});
  command.insert(command.end(), binds.begin(), binds.end());
  command.insert(command.end(), {"--", "/usr/bin/env", "-i"});
  if (!environment.count("PATH"))
    command.push_back("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
  for (const auto& [variable, value] : environment) command.push_back(variable + "=" + value);
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace parlevox::testing
