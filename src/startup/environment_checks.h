// The questions the program asks about the operating system before it runs.
#pragma once

#include "platform/windows_version.h"

namespace parlevox {

// Whether the system is Windows at all; the Windows-only refusals and events
// apply only then.
bool IsWindows(const WindowsVersionSource& source);

// True when the running Windows is at least major.minor with the service pack;
// true on a system that is not Windows, so that no refusal triggers there.
bool IsWindowsVersionAtLeast(const WindowsVersionSource& source, int major, int minor, int service_pack_major);

}  // namespace parlevox
