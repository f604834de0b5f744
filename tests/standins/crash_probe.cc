// Installs the crash handlers as the program does (with the run log open),
// prints "crashing thread <id>" and crashes the way its first argument says:
//   null         writes through a null pointer
//   abort        calls abort
//   throw        throws an exception nobody catches
//   purevirtual  calls a pure virtual function
//   thread       writes through a null pointer on a worker thread
//   overflow     overflows a worker thread's stack
//   twothreads   writes through a null pointer on two worker threads at once
// A second argument "report" first marks the process as the report process.
// Started again by its crash to ask the report question, it appends its run
// record to the file CRASH_PROBE_RECORD names, writes what it inherited to the
// file CRASH_PROBE_STATE names (the "SigBlk:" and "SigIgn:" lines of its
// status, "descriptors N" above the standard streams, "variable set|unset"
// for the prompt variable after IsCrashPromptRun) and exits 0.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/file_util.h"
#include "crash/crash_handler.h"
#include "crash/crash_prompt_run.h"
#include "crash/report_mode.h"
#include "log/log_file.h"
#include "standin_record_writer.h"
#include "system/folders.h"
#include "system/thread.h"

// Outside the anonymous namespace, so that the optimiser cannot know every
// class that overrides Hook and call the one override it sees directly.
namespace probe {

volatile bool hook_returned = false;

struct PureBase {
  PureBase() { CallHook(); }
  virtual ~PureBase() = default;
  // Called from the constructor, the call reaches the pure function itself.
  // The optimiser must not see the caller either: knowing the object is a
  // PureBase under construction, it would drop the call as undefined. The
  // store after the call keeps this frame on the stack.
  __attribute__((noipa)) void CallHook() {
    Hook();
    hook_returned = true;
  }
  virtual void Hook() = 0;
};
struct PureDerived : PureBase {
  void Hook() override {}
};

}  // namespace probe

namespace {

volatile bool stop_recursion = false;

bool WriteInheritedState() {
  const char* path = std::getenv("CRASH_PROBE_STATE");
  if (path == nullptr) return true;
  std::string state;
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) state += line + "\n";
    }
  }
  int descriptors = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    if (std::atoi(entry.path().filename().c_str()) > 2) ++descriptors;
  }
  state += "descriptors " + std::to_string(descriptors - 1) + "\n";  // less the one listing the folder
  state += std::string("variable ") + (std::getenv(parlevox::kCrashPromptVariable) ? "set" : "unset") + "\n";
  std::ofstream file(path, std::ios::trunc);
  file << state;
  return static_cast<bool>(file);
}

void SayCrashingThread() {
  std::printf("crashing thread %d\n", static_cast<int>(::gettid()));
  std::fflush(stdout);
}

__attribute__((noinline, no_sanitize("undefined"))) void CrashByNullDereference() {
  SayCrashingThread();
  volatile int* nowhere = nullptr;
  *nowhere = 42;
}

__attribute__((noinline)) void CrashByAbort() {
  SayCrashingThread();
  std::abort();
}

__attribute__((noinline)) void CrashByUncaughtException() {
  SayCrashingThread();
  throw std::runtime_error("crash probe");
}

__attribute__((noinline)) void CrashByPureVirtualCall() {
  SayCrashingThread();
  probe::PureDerived derived;
}

__attribute__((noinline)) int OverflowStack(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (stop_recursion) return pad[0];
  return OverflowStack(depth + 1) + pad[0];
}

enum class WorkerCrash { kNullDereference, kOverflow, kTogether };

std::atomic<bool> go{false};

class CrashingWorker : public parlevox::Thread {
 public:
  explicit CrashingWorker(WorkerCrash crash) : crash_(crash) {}

 protected:
  std::uint32_t Run() override {
    if (crash_ == WorkerCrash::kOverflow) {
      SayCrashingThread();
      return static_cast<std::uint32_t>(OverflowStack(0));
    }
    while (crash_ == WorkerCrash::kTogether && !go) {
    }
    CrashByNullDereference();
    return 0;
  }

 private:
  WorkerCrash crash_;
};

}  // namespace

int main(int argc, char** argv) {
  if (parlevox::IsCrashPromptRun(static_cast<std::size_t>(argc - 1))) {
    return parlevox::standins::AppendRunRecord("CRASH_PROBE_RECORD", argc, argv) && WriteInheritedState() ? 0 : 1;
  }
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);  // the test wants the minidump, not a core file
  const std::string logs = parlevox::DataDirectory() + "logs";
  parlevox::CreateDirectories(logs);
  parlevox::SetMainLogger(std::make_shared<parlevox::Logger>(logs + "/ZelvanParlevoxSetup"));
  parlevox::InstallCrashHandlers();
  if (argc > 2 && std::string(argv[2]) == "report") parlevox::MarkReportMode();

  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "null") CrashByNullDereference();
  if (mode == "abort") CrashByAbort();
  if (mode == "throw") CrashByUncaughtException();
  if (mode == "purevirtual") CrashByPureVirtualCall();
  if (mode == "thread" || mode == "overflow") {
    CrashingWorker worker(mode == "thread" ? WorkerCrash::kNullDereference : WorkerCrash::kOverflow);
    worker.Start();
    worker.Wait();
  }
  if (mode == "twothreads") {
    CrashingWorker first(WorkerCrash::kTogether);
    CrashingWorker second(WorkerCrash::kTogether);
    first.Start();
    second.Start();
    go = true;
    first.Wait();
    second.Wait();
  }
  std::fprintf(stderr, "crash_probe: still alive after [%s]\n", mode.c_str());
  return 3;
}
