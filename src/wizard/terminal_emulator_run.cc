/*
 * Decides whether this run hands the installation to a second run of the program inside a terminal
 * emulator. The checks come first, then the emulators are tried in the table's order until one
 * starts. The new run finds a marker variable in its environment and so does not hand over again.
 * The caller gets either an exit code to end with, or nullopt to carry on itself.
 */
#include "wizard/terminal_emulator_run.h"

#include <cerrno>
#include <cstdio>

#include "base/command_line_text.h"
#include "base/logging.h"
#include "base/system_error_text.h"
#include "platform/graphical_session.h"
#include "platform/process_environment.h"
#include "platform/process_launcher.h"
#include "platform/system_folders.h"
#include "platform/terminal.h"
#include "wizard/window_absence.h"

namespace parlevox {
namespace {

// Each with the words that come before the program to run; the program and
// its arguments follow as separate arguments, never through a shell.
struct TerminalEmulator {
  const char* program;
  std::vector<std::string> before_program;
};

// The desktop's own choice first (the freedesktop.org launcher, then
// Debian's alternative), then the desktops' terminals.
const std::vector<TerminalEmulator>& TerminalEmulators() {
  // The order is the order of preference, as the first one that starts is used. The words differ
  // because each emulator marks the start of the command in its own way; an empty list means that
  // the command follows directly.
  static const std::vector<TerminalEmulator> emulators = {{"xdg-terminal-exec", {}},
                                                          {"x-terminal-emulator", {"-e"}},
                                                          {"gnome-terminal", {"--"}},
                                                          {"ptyxis", {"--"}},
                                                          {"kgx", {"--"}},
                                                          {"konsole", {"-e"}},
                                                          {"xfce4-terminal", {"-x"}},
                                                          {"mate-terminal", {"-x"}},
                                                          {"terminator", {"-x"}},
                                                          {"kitty", {}},
                                                          {"alacritty", {"-e"}},
                                                          {"foot", {}},
                                                          {"wezterm", {"start", "--"}},
                                                          {"xterm", {"-e"}}};
  return emulators;
}

std::string EmulatorNames() {
  std::string names;
  for (const TerminalEmulator& emulator : TerminalEmulators()) {
    if (!names.empty()) names += ", ";
    names += emulator.program;
  }
  return names;
}

// Starts the first emulator found on PATH that starts; its command line as
// the log shows it, empty when none did.
std::string LoggingStartInTerminalEmulator(const std::string& program, const std::vector<std::string>& options) {
  SpawnOptions spawn;
  spawn.search_path = true;
  // Only the variable's presence is tested later, not its value.
  spawn.added_environment = {std::string(kTerminalEmulatorRunVariable) + "=1"};
  for (const TerminalEmulator& emulator : TerminalEmulators()) {
    // For kgx the arguments become --, the program and then its options.
    std::vector<std::string> arguments = emulator.before_program;
    arguments.push_back(program);
    arguments.insert(arguments.end(), options.begin(), options.end());
    int error = 0;
    const int pid = SpawnProcess(emulator.program, arguments, spawn, &error);
    // Only a failed start leads to the next emulator; one that starts and then ends with an error
    // still counts as started.
    if (pid < 0) {
      // ENOENT just means that the emulator is not installed, which is usual for most of the
      // table, so it is not logged.
      if (error != ENOENT) {
        LogLine("RunWizard: cannot start the terminal emulator [%s] [%s]", emulator.program,
                SystemErrorText(error).c_str());
      }
      continue;
    }
    SystemProcessLauncher().Detach(pid);
    // SpawnProcess took the emulator's name separately; it is put in front only now, so that the
    // log shows the whole command line.
    arguments.insert(arguments.begin(), emulator.program);
    return MaskTokenForLog(arguments);
  }
  return {};
}

}  // namespace

std::optional<std::uint32_t> MoveWizardToTerminalEmulator(const std::vector<std::string>& options) {
  // Taken out of the environment once, at the first call and before any early return; the static
  // keeps the answer for later calls, when the variable is gone.
  static const bool started_there = TakeEnvironmentVariable(kTerminalEmulatorRunVariable).has_value();
  // One terminal of the two is enough to stay in this run.
  if (started_there || StandardInputIsTerminal() || StandardErrorIsTerminal()) return std::nullopt;
  // Only a display that works for others: one that cannot be opened would
  // not show the terminal emulator either.
  const GraphicalSession session = OpenGraphicalSession();
  if (session != GraphicalSession::kNoWindowSystem) return std::nullopt;

  const std::string reason = WindowAbsenceReason(session);
  const std::string program = GetModulePath();
  // An unknown program path is handled like a failure of all emulators: an empty text leads to the
  // error below.
  const std::string started = program.empty() ? std::string() : LoggingStartInTerminalEmulator(program, options);
  if (!started.empty()) {
    LogLine(
        "RunWizard: %s and there is no terminal; the installation goes on in a terminal emulator, this run ends [%s]",
        reason.c_str(), started.c_str());
    return 0;
  }
  LogLine("RunWizard: %s and there is no terminal; no terminal emulator can be started [%s]", reason.c_str(),
          EmulatorNames().c_str());
  std::fprintf(stderr,
               "ParlevoxSetup: the installation cannot be shown: %s, there is no terminal and no terminal "
               "emulator can be started\n",
               reason.c_str());
  return 1;
}

}  // namespace parlevox
