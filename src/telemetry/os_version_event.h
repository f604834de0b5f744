// The tracker event that names the running Windows version.
#pragma once

#include "platform/windows_version.h"

namespace parlevox {

// The code of the newest listed Windows version the system is at least
// (major, minor, service pack), from Windows 10 down to XP; 0 when none
// applies, and on a system that is not Windows.
int GetOsVersionEvent(const WindowsVersionSource& versions);

}  // namespace parlevox
