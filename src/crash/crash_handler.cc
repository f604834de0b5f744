#include "crash/crash_handler.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "base/logging.h"
#include "crash/crash_dump_path.h"
#include "crash/crash_log_line.h"
#include "crash/crash_prompt_run.h"
#include "crash/minidump_writer.h"
#include "crash/report_mode.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/crash_file.h"
#include "platform/crash_signals.h"
#include "platform/crash_snapshot.h"
#include "platform/signal_safe_spawn.h"
#include "platform/system_folders.h"
#include "system/folders.h"
#include "system/system_information.h"
#include "telemetry/installation_id.h"

namespace parlevox {
namespace {

constexpr char kCrashLogText[] = "OnExecuteHandler(): unhandled exception";
// The crashed process waits for the question to be answered, as a crash
// filter would, but not for ever: the question stays when it gives up.
constexpr int kPromptWaitMs = 10 * 60 * 1000;

// Everything the handler uses, in static storage: nothing is allocated or
// constructed when a crash comes.
struct PreparedCrash {
  CrashDumpPath dump_path;
  CrashLogLine log_line;
  PreparedProcess prompt;
  CrashSnapshot snapshot;
};
PreparedCrash prepared;

// The thread whose crash is being handled; 0 when none.
std::atomic<int> handling_thread{0};

void WriteMiniDump(const CrashSignal& signal) {
  CrashDumpPath::Text path;
  if (!prepared.dump_path.Format(CurrentUnixTime(), &path)) return;
  CrashFile file;
  // Another crash in the same second keeps its dump; this one takes the UUID name.
  if (!file.Create(path.c_str()) && (!prepared.dump_path.FormatWithUuid(&path) || !file.Create(path.c_str()))) {
    return;
  }
  CaptureCrashSnapshot(signal, &prepared.snapshot);
  WriteMinidump(prepared.snapshot, &file);  // what could be written stays
}

void AskForReportInNewProcess() {
  const int pid = prepared.prompt.Start();
  if (pid > 0) PreparedProcess::WaitForExit(pid, kPromptWaitMs);
}

// A second crashing thread waits here; the first one ends the process. A
// crash inside the handling returns at once, to the default action.
void OnExecuteHandler(const CrashSignal& signal) {
  int owner = 0;
  while (!handling_thread.compare_exchange_strong(owner, signal.thread_id)) {
    if (owner == signal.thread_id) return;
    owner = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  WriteMiniDump(signal);
  prepared.log_line.Write(kCrashLogText);
  if (!IsReportMode()) AskForReportInNewProcess();
}

// Uncaught exceptions and pure virtual calls: into the signal handler, with
// the failing thread's stack.
[[noreturn]] void ForceCrash() { std::abort(); }

std::string RunLogPath() {
  const std::shared_ptr<LogSink> sink = MainLogger();
  const auto* logger = dynamic_cast<const Logger*>(sink.get());
  return logger == nullptr || logger->file_names().empty() ? std::string() : logger->file_names().front();
}

}  // namespace

void InstallCrashHandlers() {
  const std::string program = GetModulePath();
  // The build number is compiled in; the program file is not read for it.
  prepared.dump_path.Prepare(DataDirectory(), program, OwnFileVersion().revision, NewGuidText());
  prepared.log_line.Prepare(RunLogPath());
  prepared.prompt.Prepare(program, std::string(kCrashPromptVariable) + "=" + kCrashPromptValue);
  PrepareCrashSnapshot(&prepared.snapshot);
  std::set_terminate(ForceCrash);
  if (!InstallCrashSignalHandlers(OnExecuteHandler)) LogLine("InstallCrashHandlers: signal handlers not installed");
}

}  // namespace parlevox
