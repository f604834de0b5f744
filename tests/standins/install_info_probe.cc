// Prints the install information stamped into its own file, one
// "name=value" line per field; exit 0 when found, 3 when not.
#include <cstdio>

#include "handoff/embedded_install_info.h"

int main() {
  parlevox::EmbeddedInstallInfo info;
  const bool found = parlevox::ReadEmbeddedInstallInfo(&info);
  std::printf("key=%s\nyuid=%s\ndate=%s\nsrc=%s\nopen_url_after_install=%s\n", info.key.c_str(), info.yuid.c_str(),
              info.date.c_str(), info.src.c_str(), info.open_url_after_install.c_str());
  return found ? 0 : 3;
}
