// The questions the program asks about the operating system before it runs.
#pragma once

#include "platform/windows_version.h"
#include "system/system_information.h"

namespace parlevox {

// Whether the system is Windows at all; the Windows-only refusals and events
// apply only then.
bool IsWindows(const WindowsVersionSource& source);

// True when the running Windows is at least major.minor with the service pack;
// true on a system that is not Windows, so that no refusal triggers there.
bool IsWindowsVersionAtLeast(const WindowsVersionSource& source, int major, int minor, int service_pack_major);

// False only on Windows 7 whose crypt32.dll is older than 6.1.7601.18741; then
// logs the version and counts event 78893. An unreadable version logs, counts
// 78894 and passes. Other systems pass without reading the library.
bool IsWindows7Crypt32Current(const WindowsVersionSource& source);

// IsVistaOrLater(source) for the running system, computed once per process.
bool IsVistaOrLater();

}  // namespace parlevox
