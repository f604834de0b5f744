// Answers about the machine and the program for the log and the tracker.
#pragma once

#include <string>

#include "platform/windows_version.h"

namespace parlevox {

// "Linux", the kernel release, " (x64)" or " (x86)", " - " and the
// distribution's pretty name.
std::string GetOsDescription();

// Whether the operating system is 64-bit (the counterpart of a 32-bit program
// under WOW64). Taken once per process.
bool IsRunningUnderWow64();

// The file version carried by a program built by this project (any copy of
// it); false when the file has none.
bool GetFileVersion(const std::string& path, FileVersion* version);

// The running program's own version, 2.0.0.1660.
FileVersion OwnFileVersion();

// Whether the system is Windows Vista or later (major version above 5); true
// on a system that is not Windows.
bool IsVistaOrLater(const WindowsVersionSource& source);

}  // namespace parlevox
