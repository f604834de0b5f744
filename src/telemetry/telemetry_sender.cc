#include "telemetry/telemetry_sender.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <optional>

#include "base/hex.h"
#include "base/logging.h"
#include "base/percent_encode.h"
#include "base/text.h"
#include "build_config.h"
#include "network/http_session.h"
#include "platform/clock.h"
#include "system/settings.h"
#include "telemetry/event_store.h"
#include "telemetry/file_locker.h"
#include "telemetry/installation_id.h"
#include "telemetry/telemetry_collector.h"
#include "telemetry/tracker_hash.h"

namespace parlevox {
namespace {

// The tracker answers with a small body that nobody reads.
constexpr std::size_t kMaxTrackerBody = 64 * 1024;
constexpr std::chrono::milliseconds kTrackerConnectTimeout{30000};
constexpr LockRetry kOneTry{1, std::chrono::milliseconds(0)};

// UTF-16 orders like code points, except that U+E000..U+FFFF come after the
// supplementary planes, whose surrogate units are smaller.
char32_t Utf16OrderKey(char32_t code_point) {
  return code_point >= 0xE000 && code_point <= 0xFFFF ? code_point + 0x110000 : code_point;
}

char32_t NextOrderKey(const std::string& text, std::size_t* i) {
  char32_t code_point = 0;
  const std::size_t length = DecodeUtf8Sequence(text, *i, &code_point);
  if (length == 0) {  // not UTF-8: the byte stands for itself
    code_point = static_cast<unsigned char>(text[*i]);
    *i += 1;
    return code_point;
  }
  *i += length;
  return Utf16OrderKey(code_point);
}

// Names and values stand unescaped in the path as long as they cannot change
// its shape: PercentEncode's characters, and those that start a segment or a
// value, are escaped. So are bytes above ASCII, which libcurl would escape
// itself after the checksum was taken.
std::string Escaped(const std::string& text, std::string_view also_escaped) {
  std::string result;
  for (char c : PercentEncode(text)) {
    if (static_cast<unsigned char>(c) < 0x80 && also_escaped.find(c) == std::string_view::npos) {
      result += c;
    } else {
      result += '%';
      AppendHexByte(static_cast<unsigned char>(c), HexCase::kUpper, &result);
    }
  }
  return result;
}

std::string NewTransactionId() {
  boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

}  // namespace

bool Utf16CodeUnitLess::operator()(const std::string& a, const std::string& b) const {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t left = NextOrderKey(a, &i);
    const char32_t right = NextOrderKey(b, &j);
    if (left != right) return left < right;
  }
  return i == a.size() && j < b.size();
}

void TelemetrySender::SetActivity(const TelemetryChunk& items) {
  parameters_.clear();
  Parameters parameters;
  for (const auto& [name, item] : items) {
    if (!item) continue;
    if (!IsValidUtf8(name) || !IsValidUtf8(item->value)) return;
    switch (item->kind) {
      case ActivityItem::kText:
        parameters[name] = item->value;
        break;
      case ActivityItem::kFlag:
        parameters[name] = "1";
        break;
      case ActivityItem::kCounter:
        parameters[name] = std::to_string(item->count);
        break;
      default:
        break;
    }
  }
  parameters_ = std::move(parameters);
}

std::string TelemetrySender::BuildPath() const {
  std::string path = "/tid=" + ShortHash(ComputeMd5(NewTransactionId()));
  path += "/t=" + PercentEncode(std::to_string(CurrentUnixTime()));
  path += "/ver=";
  path += build::kVersionText;
  // The identities are read from files, outside input like every value.
  const std::string installation_id = GetInstallationId();
  if (!installation_id.empty()) {
    path += "/iid=" + ShortHash(ComputeMd5(installation_id));
    path += "/iid2=" + Escaped(installation_id, "/");
  }
  const std::string harbor_id = GetHarborInstallationId();
  if (!harbor_id.empty()) path += "/iidzh2=" + Escaped(harbor_id, "/");
  for (const auto& [name, value] : parameters_) {
    path += "/" + Escaped(name, "/=") + "=" + Escaped(value, "/");
  }
  path += "/cs=" + HexEncode(ComputeMd5(path)) + "/*";
  return path;
}

bool TelemetrySender::Send() {
  if (parameters_.empty()) {
    LogLine("TelemetrySender::Send: no activity data available.");
    return false;
  }
  HttpSession session;
  session.SetUrl(GetSettings().tracker_base_url + BuildPath());
  session.SetVerifiedTls();
  session.SetMaxBodySize(kMaxTrackerBody);
  // A tracker that stalls must not keep the run from ending.
  session.SetConnectTimeout(std::min(timeout_, kTrackerConnectTimeout));
  session.SetTimeout(timeout_);
  const HttpResponse response = session.Get();
  LogLine("TelemetrySender::Send: %d.", static_cast<int>(response.status_code));
  return response.status_code == 200;
}

void SendTelemetry() {
  TelemetryCollector& collector = TelemetryCollector::Instance();
  const std::string path = GetEventsFilePath();
  // One run at a time sends what earlier runs stored; another that ends
  // meanwhile sends only its own, so that nothing goes out twice.
  std::optional<FileLocker> sending;
  TelemetryChunk stored;
  try {
    if (!path.empty()) {
      sending.emplace(path + ".send", kOneTry);
      if (sending->IsHeld()) stored = LoadEvents(path);
    }
    collector.Merge(stored);
    TelemetrySender sender;
    sender.SetActivity(collector.Items());
    if (sender.Send()) collector.Clear();
  } catch (...) {
    // Whatever was not sent is stored below.
  }
  // The stored events left the file only now: a run that ends during the
  // send leaves them for the next.
  collector.Store(stored);
}

}  // namespace parlevox
