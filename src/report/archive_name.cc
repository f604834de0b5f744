/*
 * Composes the report archive's name and, separately, judges whether a given name may be used for
 * a file. The two functions do not call each other: a name made by the first travels as plain text
 * and is tested by the second where it is used. The empty string the first returns on failure is
 * refused by the second, as it lacks ".zip".
 */
#include "report/archive_name.h"

#include <algorithm>

#include "base/logging.h"
#include "base/text.h"
#include "platform/clock.h"
#include "report/report_logger.h"
#include "system/system_information.h"
#include "telemetry/installation_id.h"

namespace parlevox {
namespace {

constexpr std::size_t kMaxNameUnits = 1023;

}  // namespace

std::string GenerateZipName(const std::string& user_name) {
  LogTo(ReportLogger().get(), "GenerateZipName: userName [%s].", user_name.c_str());
  std::string name_part = user_name.empty() ? GetReportInstallationId() : user_name;
  // "a.b@c" becomes "a-b-c", so a user name cannot bring in the ".." that IsSafeArchiveName
  // refuses.
  std::replace(name_part.begin(), name_part.end(), '.', '-');
  std::replace(name_part.begin(), name_part.end(), '@', '-');
  // Read again: without an identity file each reading is a fresh identity.
  const std::string identity = GetReportInstallationId();
  // "abcdefgh" gives "bcdefg"; "abcdefg", one shorter, is used whole.
  const std::string fragment = identity.size() >= 8 ? identity.substr(1, 6) : identity;
  const LocalTime now = CurrentLocalTime();
  const std::string name =
      StringPrintf("%d-%02d-%02d_%02d-%02d_Win_Par_%s_%d_%s.zip", now.year, now.month, now.day, now.hour, now.minute,
                   name_part.c_str(), OwnFileVersion().revision, fragment.c_str());
  return Utf16Length(name) > kMaxNameUnits ? std::string() : name;
}

bool IsSafeArchiveName(std::string_view name) {
  if (!name.ends_with(".zip") || name.find_first_of("/\\") != std::string_view::npos ||
      name.find("..") != std::string_view::npos || SanitizeUtf8(name) != name) {
    return false;
  }
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count as
  // control characters.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace parlevox
