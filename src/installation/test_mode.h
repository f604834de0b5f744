// The maker's test switch: a file "ZelvanHarbor.test_mode" in the user's home
// folder. It only adds log lines.
#pragma once

namespace parlevox {

// Worked out on first use, then kept for the process.
bool IsTestMode();
// Forgets the kept answer, so that the next IsTestMode looks again; for tests.
void ResetTestModeForTesting();

}  // namespace parlevox
