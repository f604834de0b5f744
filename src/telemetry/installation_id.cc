#include "telemetry/installation_id.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "base/file_util.h"
#include "system/folders.h"

namespace parlevox {
namespace {

constexpr std::string_view kInstallationIdFallback = "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}";
constexpr std::string_view kHarborIdFallback = "{EEEEEEEE-EEEE-EEEE-EEEE-EEEEEEEEEEEE}";

// Empty when the roaming folder is unknown, so that no relative path is used.
std::string IdentityFilePath(const char* name) {
  const std::string roaming = GetFolderPath(SystemFolder::kRoamingAppData);
  if (roaming.empty()) return {};
  return roaming + "/Zelvan/" + name;
}

// The file's 38 bytes; false when it is missing, not a regular file, of
// another size or unreadable.
bool ReadIdentityFile(const std::string& path, std::string* content) {
  std::string bytes;
  if (ReadFileBounded(path, kIdentityFileSize, &bytes) != ReadFileResult::kOk) return false;
  if (bytes.size() != kIdentityFileSize) return false;
  *content = std::move(bytes);
  return true;
}

}  // namespace

std::string NormalizeGuid(std::string_view text) {
  std::string result;
  result.reserve(32);
  for (char c : text) {
    if (c == '{' || c == '}' || c == '-') continue;
    if (result.size() == 32) return {};
    result += c;
  }
  return result.size() == 32 ? result : std::string();
}

std::string GetInstallationId() {
  std::string content;
  if (ReadIdentityFile(IdentityFilePath("ui"), &content)) return NormalizeGuid(content);
  return NormalizeGuid(kInstallationIdFallback);
}

std::string GetHarborInstallationId() {
  const std::string path = IdentityFilePath("ui_zh2");
  std::string content;
  if (ReadIdentityFile(path, &content)) return NormalizeGuid(content);
  if (path.empty()) return NormalizeGuid(kHarborIdFallback);
  // Owner-only access is this platform's counterpart of a hidden file; the
  // atomic replace also never follows a link planted at the name.
  const std::string created = NewGuidText();
  if (!WriteFileAtomically(path, created, 0600)) return NormalizeGuid(kHarborIdFallback);
  return NormalizeGuid(created);
}

std::string GetReportInstallationId() {
  std::string content;
  if (ReadIdentityFile(IdentityFilePath("ui"), &content)) {
    std::string id = NormalizeGuid(content);
    if (!id.empty()) return id;
  }
  return NewGuidText();
}

std::string NewGuidText() {
  thread_local boost::uuids::random_generator generator;
  const boost::uuids::uuid id = generator();
  std::string text = boost::uuids::to_string(id);
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return "{" + text + "}";
}

}  // namespace parlevox
