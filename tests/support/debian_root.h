// A program of the build run inside one of the minimal Debian root file
// systems that scripts/make-debian-roots keeps outside the clone
// ($(scripts/deps-cache)/roots/NAME), as on another system: in a mount and
// PID namespace of its own, over an overlay whose upper folder is this
// object's (so the cached root is never changed and what the run wrote stays
// to read), with /proc, /dev (and /dev/pts), a tmpfs /tmp and the given host
// paths bound in, then chroot. The network is the host's: servers on
// 127.0.0.1 and an X display's abstract socket are reachable.
//
//   DebianRoot root("debian13");
//   const ProcessResult result = RunProcess(root.Command({program, "-silent"}, environment, {state_folder}));
//   ReadFileText(root.Written("/root/.config/..."));
//
// Needs root (mounts and chroot).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/scoped_resource.h"

namespace parlevox::testing {

class DebianRoot {
 public:
  // Takes the root NAME, waiting up to wait_seconds for a scripts/make-debian-roots
  // that is making the roots (its lock); holds it (shared) while the object lives,
  // so that no remaking removes it meanwhile. Throws std::runtime_error with the
  // ends of the making's logs when the root is not made by then.
  explicit DebianRoot(const std::string& name, int wait_seconds = 540);
  DebianRoot(const DebianRoot&) = delete;
  DebianRoot& operator=(const DebianRoot&) = delete;
  // Removes the overlay's folders.
  ~DebianRoot();

  // The folder the roots are kept in: $(scripts/deps-cache)/roots.
  static std::string Folder();

  // The host path of a file that runs in the root wrote at path (as the
  // root's programs see it: "/root/.config/..."); the root's own files are not there.
  std::string Written(const std::string& path) const { return upper_ + path; }

  // The command that runs argv inside the root with exactly the environment
  // (and PATH), the host paths in binds (folders or files) bound read-only
  // at the same paths. It ends when argv and every process it left running
  // in the root have ended, with argv's exit code; killing it ends them all.
  // A run may follow another: the root keeps what the earlier runs wrote.
  std::vector<std::string> Command(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& environment,
                                   const std::vector<std::string>& binds = {}) const;

 private:
  std::string lower_;
  std::string scratch_;  // upper_, work_ and merged_ inside
  std::string upper_;
  std::string work_;
  std::string merged_;
  ScopedFd lock_;
};

}  // namespace parlevox::testing
