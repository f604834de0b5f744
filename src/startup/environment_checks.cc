#include "startup/environment_checks.h"

#include <tuple>

namespace parlevox {

bool IsWindows(const WindowsVersionSource& source) { return source.Version().has_value(); }

bool IsWindowsVersionAtLeast(const WindowsVersionSource& source, int major, int minor, int service_pack_major) {
  const std::optional<WindowsVersion> version = source.Version();
  if (!version) return true;
  return std::tie(version->major, version->minor, version->service_pack_major) >=
         std::tie(major, minor, service_pack_major);
}

}  // namespace parlevox
