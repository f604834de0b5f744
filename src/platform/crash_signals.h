// The process's fatal signals routed to one crash callback. Everything the
// callback reaches must be async-signal-safe: no allocation, no stdio, no lock
// that the crashed thread may hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parlevox {

// A fatal signal as the crashing thread received it.
struct CrashSignal {
  int number = 0;             // SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT
  int code = 0;               // the kernel's reason code (si_code)
  std::uint64_t address = 0;  // the faulting address; the instruction pointer when the signal has none
  int thread_id = 0;
  const void* machine_context = nullptr;  // the interrupted thread's saved state
};

using CrashCallback = void (*)(const CrashSignal& signal);

// Routes SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT of every thread to the
// callback, on an alternate stack for the calling thread (other threads get
// theirs from ScopedCrashStack). The crash signals stay blocked while the
// callback runs, so a fault inside it ends the process at once by the default
// action; when the callback returns, the process ends by the signal's default
// action. Calling it again replaces the callback. False when a handler could
// not be installed.
bool InstallCrashSignalHandlers(CrashCallback callback);

// The calling thread's id, async-signal-safe.
int CurrentThreadId();

// Gives the current thread an alternate signal stack for the object's life
// when crash handlers are installed, so that a stack overflow still reaches
// the callback; the thread's previous alternate stack comes back afterwards.
class ScopedCrashStack {
 public:
  ScopedCrashStack();
  ScopedCrashStack(const ScopedCrashStack&) = delete;
  ScopedCrashStack& operator=(const ScopedCrashStack&) = delete;
  ~ScopedCrashStack();

 private:
  void* memory_ = nullptr;
  void* previous_base_ = nullptr;
  std::size_t previous_size_ = 0;
  int previous_flags_ = 0;
};

}  // namespace parlevox
