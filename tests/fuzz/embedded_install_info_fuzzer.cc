// Feeds arbitrary program bytes to the stamped-block reader. The first byte
// chooses how the rest is presented: as a whole file, or as a region placed
// between the markers (so that the JSON reader behind them gets exercised).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "handoff/embedded_install_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string bytes;
  switch (data[0] % 3) {
    case 0:
      bytes = rest;
      break;
    case 1:  // a region of the stamped size
      bytes = parlevox::InstallInfoStartMarker() + rest.substr(0, parlevox::kInstallInfoRegionSize) +
              std::string(parlevox::kInstallInfoRegionSize - std::min(rest.size(), parlevox::kInstallInfoRegionSize),
                          '\0') +
              parlevox::InstallInfoEndMarker();
      break;
    default:  // whatever lies between the markers
      bytes = parlevox::InstallInfoStartMarker() + rest + parlevox::InstallInfoEndMarker();
  }
  parlevox::EmbeddedInstallInfo info;
  if (!parlevox::ParseEmbeddedInstallInfo(bytes, &info) && !info.key.empty()) __builtin_trap();
  return 0;
}
