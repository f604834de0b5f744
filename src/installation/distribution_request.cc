/*
 * Builds the texts a download request consists of and maps the time it took to an event number.
 * The request path and the User-Agent each depend on a registry value read at the time of the
 * call, while the file name is settled once per process. A registry value that cannot be read is
 * no error: the path uses the ordinary folder and the User-Agent leaves out its channel entry.
 */
#include "installation/distribution_request.h"

#include <algorithm>
#include <iterator>

#include "platform/system_info.h"
#include "system/registry.h"
#include "telemetry/events.h"

namespace parlevox {
namespace {

constexpr std::uint32_t kTestChannelUpdateType = 47395158;
constexpr char kDefaultInstallationId[] = "08B1FA9B9E7D4952B364CDF46A017CB6";

std::string WithoutLineBreaks(const std::string& value) {
  std::string clean;
  std::copy_if(value.begin(), value.end(), std::back_inserter(clean),
               [](char c) { return c != '\r' && c != '\n' && c != '\0'; });
  return clean;
}

}  // namespace

const std::string& DistributionFileName() {
  static const std::string name = IsOs64Bit() ? "ParlevoxSetup_x64" : "ParlevoxSetup_x86";
  return name;
}

std::string DistributionRequestPath() {
  std::uint32_t update_type = 0;
  // The && compares the value only after a successful read, so a missing entry means the ordinary
  // folder.
  const bool test_channel =
      RegistryReadDword(RegistryRoot::kCurrentUser, PermanentKeyPath(), "UpdateType", &update_type) &&
      update_type == kTestChannelUpdateType;
  return std::string(test_channel ? "share/dist/test_update/" : "share/dist/") + DistributionFileName() + ".exe?root";
}

std::string DownloadUserAgent(const std::string& iid) {
  std::string channel;
  const bool has_channel =
      RegistryReadString(RegistryRoot::kLocalMachine, ProductKeyPath(), "TempUpdateChannel", &channel);
  // Null and empty differ: without a readable value the "dstr" entry is left out, while an empty
  // one still yields an entry with empty quotes.
  return DownloadUserAgent(iid, has_channel ? &channel : nullptr);
}

std::string DownloadUserAgent(const std::string& iid, const std::string* update_channel) {
  std::string text = R"(Zelvan.Harbor {"os":"windows","vsn":"999.999.999.999")";
  if (update_channel != nullptr) text += R"(,"dstr":")" + WithoutLineBreaks(*update_channel) + "\"";
  text += R"(,"id":")" + (iid.empty() ? std::string(kDefaultInstallationId) : WithoutLineBreaks(iid)) + "\"";
  text += "}";
  return text;
}

std::string JoinUrl(const std::string& base, const std::string& path) {
  // An empty side counts as having no slash, so "" and "b" give "/b". Slashes already there are
  // not merged.
  const bool needs_slash = (base.empty() || base.back() != '/') && (path.empty() || path.front() != '/');
  return base + (needs_slash ? "/" : "") + path;
}

int DownloadDurationEvent(std::uint64_t start_ms, std::uint64_t end_ms) {
  // The times are unsigned, so a reversed pair would wrap to a huge duration below; it gets an
  // event of its own instead.
  if (end_ms < start_ms) return events::kDownloadClockWrapped;
  struct Row {
    double at_most_seconds;
    int event;
  };
  static constexpr Row kRows[] = {
      {1, events::kDownloadWithin1s},     {10, events::kDownloadWithin10s},   {20, events::kDownloadWithin20s},
      {30, events::kDownloadWithin30s},   {40, events::kDownloadWithin40s},   {50, events::kDownloadWithin50s},
      {60, events::kDownloadWithin60s},   {120, events::kDownloadWithin120s}, {240, events::kDownloadWithin240s},
      {480, events::kDownloadWithin480s}, {960, events::kDownloadWithin960s}, {1920, events::kDownloadWithin1920s},
  };
  const double seconds = static_cast<double>(end_ms - start_ms) / 1000.0;
  // The rows ascend and the first that fits wins, so their order matters: 10000 ms is 10.0 s and
  // falls in the 10 s row, 10001 ms in the 20 s row.
  for (const Row& row : kRows) {
    if (seconds <= row.at_most_seconds) return row.event;
  }
  return events::kDownloadLonger;
}

}  // namespace parlevox
