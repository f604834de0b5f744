/*
 * Turns the reported Windows version into one tracker event code by searching a table ordered from
 * high to low.
 */
#include "telemetry/os_version_event.h"

#include <tuple>

#include "telemetry/events.h"

namespace parlevox {
namespace {

struct VersionRow {
  int major;
  int minor;
  int service_pack_major;
  int code;
};

// Newest first: the first row the system reaches gives the code.
constexpr VersionRow kVersionEvents[] = {
    {10, 0, 0, events::kWindows10},     {6, 3, 0, events::kWindows81},    {6, 2, 0, events::kWindows8},
    {6, 1, 0, events::kWindows7},       {6, 0, 0, events::kWindowsVista}, {5, 2, 2, events::kWindows2003Sp2},
    {5, 2, 1, events::kWindows2003Sp1}, {5, 2, 0, events::kWindows2003},  {5, 1, 3, events::kWindowsXpSp3},
    {5, 1, 2, events::kWindowsXpSp2},   {5, 1, 1, events::kWindowsXpSp1}, {5, 1, 0, events::kWindowsXp},
};

}  // namespace

int GetOsVersionEvent(const WindowsVersionSource& versions) {
  const std::optional<WindowsVersion> version = versions.Version();
  if (!version) return 0;
  for (const VersionRow& row : kVersionEvents) {
    // Tuples compare field by field, so the service pack matters only when major and minor are
    // equal: 5.2 with service pack 1 misses the {5, 2, 2} row and stops at {5, 2, 1}.
    if (std::tie(version->major, version->minor, version->service_pack_major) >=
        std::tie(row.major, row.minor, row.service_pack_major)) {
      return row.code;
    }
  }
  // Reached only by versions below 5.1.
  return 0;
}

}  // namespace parlevox
