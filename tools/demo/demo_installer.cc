/*
 * Installs the running program by copying its own file into the application folder and recording
 * the copy's path as TargetPath. The steps run in order and the first failure ends them through
 * Fail, which reports on stderr and in the log.
 */
#include "demo/demo_installer.h"

#include <cstdio>

#include "base/file_util.h"
#include "base/text.h"
#include "demo/demo_paths.h"
#include "platform/system_folders.h"
#include "system/registry.h"

namespace parlevox::demo {
namespace {

constexpr std::size_t kMaxProgramSize = 256u * 1024u * 1024u;

int Fail(const std::string& message) {
  std::fprintf(stderr, "ZelvanParlevox installer: %s\n", message.c_str());
  AppendDemoLog("installer failed: " + message);
  return 1;
}

}  // namespace

int RunInstaller(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[0] != "-install") return Fail("usage: -install PID \"TEXT\" [options]");
  const std::string folder = ApplicationFolder();
  if (folder.empty() || !CreateDirectories(folder, 0755)) return Fail("cannot create the application folder");
  std::string program;
  if (ReadFileBounded(GetModulePath(), kMaxProgramSize, &program) != ReadFileResult::kOk) {
    return Fail("cannot read the installer's own file");
  }
  // The signed installer carries the application: its own program, whose
  // trailing signature the loader does not look at.
  const std::string target = folder + "/" + kApplicationFileName;
  if (!WriteFileAtomically(target, program, 0755)) return Fail("cannot write " + target);
  // Recorded only after the file is written, so a failed copy does not change TargetPath; reading
  // it back shows whether the value was really stored.
  WriteProductString("TargetPath", target);
  if (ReadTargetPath() != target) return Fail("cannot write TargetPath");
  std::string options;
  // Each argument brings its own leading space, which is why the log text has none after
  // "options:".
  for (std::size_t i = 1; i < arguments.size(); ++i) options += " " + LogSafe(arguments[i], 64);
  AppendDemoLog("installed " + target + " (options:" + options + ")");
  return 0;
}

}  // namespace parlevox::demo
