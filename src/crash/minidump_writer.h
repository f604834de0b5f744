// The crash snapshot written as a minidump in the standard MDMP layout, which
// debuggers open (lldb -c): the crashing thread with its context and stack
// memory, the memory list, the exception record, the module list, system and
// process information and the memory map.
#pragma once

#include "platform/crash_file.h"
#include "platform/crash_snapshot.h"

namespace parlevox {

// Writes the dump into the freshly created file. False when the file could
// not be written completely. Async-signal-safe.
bool WriteMinidump(const CrashSnapshot& snapshot, CrashFile* file);

}  // namespace parlevox
