/*
 * Answers version questions from a WindowsVersionSource, where a missing version means the system
 * is not Windows. Such a system passes the checks instead of being refused. The crypt32.dll check
 * first narrows to Windows 7, then compares the library's four version parts, and logs and counts
 * a version that is old or unreadable.
 */
#include "startup/environment_checks.h"

#include <cstdint>
#include <tuple>

#include "base/logging.h"
#include "telemetry/events.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox {
namespace {

constexpr FileVersion kMinimumCrypt32{6, 1, 7601, 18741};

bool IsWindows7(const WindowsVersionSource& source) {
  // The range is 6.1 up to but not including 6.2, with any service pack.
  return IsWindows(source) && IsWindowsVersionAtLeast(source, 6, 1, 0) && !IsWindowsVersionAtLeast(source, 6, 2, 0);
}

// Each part compares as a signed 16-bit number, so a part above 32767 is
// older than any of 0 to 32767.
std::tuple<std::int16_t, std::int16_t, std::int16_t, std::int16_t> SignedParts(const FileVersion& version) {
  // A part of 40000 becomes -25536 and so sorts below 0.
  return {static_cast<std::int16_t>(version.major), static_cast<std::int16_t>(version.minor),
          static_cast<std::int16_t>(version.build), static_cast<std::int16_t>(version.revision)};
}

// Parts compare from the left: 6.1.7601.18740 is older than 6.1.7601.18741, but 6.1.7602.0 is not,
// as its third part already decides.
bool IsOlder(const FileVersion& version, const FileVersion& minimum) {
  return SignedParts(version) < SignedParts(minimum);
}

}  // namespace

bool IsWindows(const WindowsVersionSource& source) { return source.Version().has_value(); }

bool IsWindowsVersionAtLeast(const WindowsVersionSource& source, int major, int minor, int service_pack_major) {
  const std::optional<WindowsVersion> version = source.Version();
  if (!version) return true;
  // The service pack matters only when major and minor are equal: 6.2 without a service pack
  // satisfies 6.1 with service pack 1.
  return std::tie(version->major, version->minor, version->service_pack_major) >=
         std::tie(major, minor, service_pack_major);
}

bool IsWindows7Crypt32Current(const WindowsVersionSource& source) {
  if (!IsWindows7(source)) return true;
  const std::optional<FileVersion> version = source.SystemLibraryVersion("crypt32.dll");
  if (!version) {
    LogLine("Windows 7, can not get crypt32.dll version");
    CountEvent(events::kUnreadableCrypt32);
    return true;
  }
  if (!IsOlder(*version, kMinimumCrypt32)) return true;
  LogLine("Windows 7, old crypt32.dll version %u.%u.%u.%u", unsigned{version->major}, unsigned{version->minor},
          unsigned{version->build}, unsigned{version->revision});
  CountEvent(events::kOutdatedCrypt32);
  return false;
}

bool IsVistaOrLater() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const bool answer = IsVistaOrLater(SystemWindowsVersionSource());
  return answer;
}

}  // namespace parlevox
