/*
 * Keeps the outcome of one file lookup in an atomic, so later calls skip the disk until a reset.
 */
#include "installation/test_mode.h"

#include <atomic>
#include <filesystem>

#include "platform/system_folders.h"

namespace parlevox {
namespace {

// 0 unknown, 1 off, 2 on.
std::atomic<int> test_mode{0};

}  // namespace

bool IsTestMode() {
  int known = test_mode.load();
  if (known == 0) {
    const std::string home = HomeFolder();
    std::error_code error;
    // No home folder, or a lookup that fails, counts as off.
    known = !home.empty() && std::filesystem::exists(home + "/ZelvanHarbor.test_mode", error) ? 2 : 1;
    test_mode.store(known);
  }
  return known == 2;
}

void ResetTestModeForTesting() { test_mode.store(0); }

}  // namespace parlevox
