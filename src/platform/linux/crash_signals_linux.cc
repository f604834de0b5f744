#include "platform/crash_signals.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

namespace parlevox {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the handler's own frames, sanitizer instrumentation included; the
// pages are only committed when touched.
constexpr std::size_t kStackSize = 256 * 1024;

std::atomic<CrashCallback> crash_callback{nullptr};

std::uint64_t InstructionPointer(const void* context) {
  return static_cast<std::uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
}

[[noreturn]] void EndByDefaultAction(int number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), CurrentThreadId(), number);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, number);
  ::sigprocmask(SIG_UNBLOCK, &pending, nullptr);  // the signal is delivered here and ends the process
  ::_exit(128 + number);
}

void OnCrashSignal(int number, siginfo_t* info, void* context) {
  CrashSignal signal;
  signal.number = number;
  signal.code = info->si_code;
  // si_addr only means a faulting address when the kernel raised the signal for a fault.
  const bool has_fault_address = info->si_code > 0 && number != SIGABRT;
  signal.address = has_fault_address ? reinterpret_cast<std::uintptr_t>(info->si_addr) : InstructionPointer(context);
  signal.thread_id = CurrentThreadId();
  signal.machine_context = context;
  if (const CrashCallback callback = crash_callback.load()) callback(signal);
  EndByDefaultAction(number);
}

// An alternate stack below a guard page; nullptr when it cannot be mapped.
void* MapStack() {
  const long page = ::sysconf(_SC_PAGESIZE);
  void* memory = ::mmap(nullptr, kStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  ::mprotect(memory, page, PROT_NONE);
  return memory;
}

void UnmapStack(void* memory) { ::munmap(memory, kStackSize + ::sysconf(_SC_PAGESIZE)); }

bool UseStack(void* memory) {
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + ::sysconf(_SC_PAGESIZE);
  stack.ss_size = kStackSize;
  return ::sigaltstack(&stack, nullptr) == 0;
}

// Gives the calling thread a stack of ours unless it has one at least as big.
bool EnsureStackForThisThread() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kStackSize) {
    return true;
  }
  void* memory = MapStack();
  if (memory == nullptr) return false;
  if (UseStack(memory)) return true;  // kept for the thread's life
  UnmapStack(memory);
  return false;
}

}  // namespace

int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

bool InstallCrashSignalHandlers(CrashCallback callback) {
  crash_callback = callback;
  bool installed = EnsureStackForThisThread();
  struct sigaction action {};
  action.sa_sigaction = OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int number : kCrashSignals) sigaddset(&action.sa_mask, number);
  for (const int number : kCrashSignals) installed = ::sigaction(number, &action, nullptr) == 0 && installed;
  return installed;
}

ScopedCrashStack::ScopedCrashStack() {
  if (crash_callback.load() == nullptr) return;
  stack_t previous{};
  if (::sigaltstack(nullptr, &previous) != 0) return;
  memory_ = MapStack();
  if (memory_ == nullptr) return;
  if (!UseStack(memory_)) {
    UnmapStack(memory_);
    memory_ = nullptr;
    return;
  }
  previous_base_ = previous.ss_sp;
  previous_size_ = previous.ss_size;
  previous_flags_ = previous.ss_flags;
}

ScopedCrashStack::~ScopedCrashStack() {
  if (memory_ == nullptr) return;
  stack_t previous{};
  previous.ss_sp = previous_base_;
  previous.ss_size = previous_size_;
  previous.ss_flags = previous_flags_ & SS_DISABLE;
  if (::sigaltstack(&previous, nullptr) != 0) {
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    ::sigaltstack(&none, nullptr);
  }
  UnmapStack(memory_);
}

}  // namespace parlevox
