// The crash handlers: every crash of the program ends in one place, which
// writes a minidump into the data folder, logs the crash and, unless this is
// the report process, starts the program again to ask whether a report may
// be sent (crash_prompt_run.h). Nothing of a window runs in the crashed process.
#pragma once

namespace parlevox {

// Routes the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) of
// every thread to the handler, on an alternate stack, and std::terminate
// (uncaught exceptions, calls of pure virtual functions) to abort, so that
// they end in the same place. Everything the handler needs later is prepared
// now, since a signal handler may not allocate: the dump's path, the run
// log's file and the program to start. Call at the start of the run, after
// the run log is open. Logs a line when the signal handlers cannot be installed.
void InstallCrashHandlers();

}  // namespace parlevox
