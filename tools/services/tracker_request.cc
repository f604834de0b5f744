/*
 * Takes a tracker path apart and writes the result as a JSON line. DecodeTrackerPath first cuts
 * off the checksum at the end and compares it with the MD5 of the raw text before it, then splits
 * that text into name and value segments. Known names fill their own fields and the rest go to
 * parameters. TrackerJsonLine adds the time and status; a bad checksum is recorded there, not
 * refused.
 */
#include "services/tracker_request.h"

#include <openssl/evp.h>

#include <ctime>
#include <span>

#include "base/hex.h"
#include "services/services_text.h"

namespace parlevox::services {
namespace {

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An MD5 digest is 16 bytes, so the result has 32 hex digits. A failure gives an empty string,
  // which cannot match because a complete request has a non-empty cs.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  return HexEncode(std::span(digest, length));
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

TrackerRequest DecodeTrackerPath(std::string_view path) {
  TrackerRequest request;
  // The last "/cs=" counts, so an earlier one is covered by the checksum like any other segment.
  const std::size_t checksum_at = path.rfind("/cs=");
  if (checksum_at != std::string_view::npos) {
    const std::string_view tail = path.substr(checksum_at + 4);
    request.complete = tail.size() > 2 && tail.substr(tail.size() - 2) == "/*";
    request.cs = std::string(request.complete ? tail.substr(0, tail.size() - 2) : tail);
    // Hashed before percent-decoding; decoded text would give another digest.
    request.checksum_valid = request.complete && request.cs == Md5Hex(path.substr(0, checksum_at));
  }
  const std::string_view segments = path.substr(0, checksum_at == std::string_view::npos ? path.size() : checksum_at);
  std::size_t start = 0;
  while (start < segments.size()) {
    // start stands on a slash, so the search begins one further. "/tid=1/t=2" gives "/tid=1" (0 to
    // 6), then "/t=2" (6 to 10).
    std::size_t end = segments.find('/', start + 1);
    if (end == std::string_view::npos) end = segments.size();
    std::string_view segment = segments.substr(start, end - start);
    if (!segment.empty() && segment.front() == '/') segment.remove_prefix(1);
    start = end;
    if (segment.empty()) continue;
    // Split before decoding, so an encoded "=" or "/" stays within its name or value.
    const std::size_t equals = segment.find('=');
    const std::string name = PercentDecode(segment.substr(0, equals), false);
    const std::string value =
        equals == std::string_view::npos ? std::string() : PercentDecode(segment.substr(equals + 1), false);
    std::string* field = name == "tid"      ? &request.tid
                         : name == "t"      ? &request.t
                         : name == "ver"    ? &request.ver
                         : name == "iid"    ? &request.iid
                         : name == "iid2"   ? &request.iid2
                         : name == "iidzh2" ? &request.iidzh2
                                            : nullptr;
    if (field != nullptr) {
      *field = value;
    } else {
      // Repeated names are all kept here, while a repeated known field keeps its last value.
      request.parameters.emplace_back(name, value);
    }
  }
  return request;
}

std::string TrackerJsonLine(const TrackerRequest& request, int status) {
  std::string line = "{\"received\":" + JsonString(UtcNow()) + ",\"status\":" + std::to_string(status);
  const std::pair<const char*, const std::string*> fields[] = {
      {"tid", &request.tid}, {"t", &request.t},       {"ver", &request.ver},
      {"iid", &request.iid}, {"iid2", &request.iid2}, {"iidzh2", &request.iidzh2},
  };
  for (const auto& [name, value] : fields) line += ",\"" + std::string(name) + "\":" + JsonString(*value);
  line += ",\"parameters\":{";
  for (std::size_t i = 0; i < request.parameters.size(); ++i) {
    if (i > 0) line += ",";
    // JsonString escapes line feeds, so a decoded "%0A" cannot break the one-line record.
    line += JsonString(request.parameters[i].first) + ":" + JsonString(request.parameters[i].second);
  }
  line += "},\"cs\":" + JsonString(request.cs);
  line += std::string(",\"checksum_valid\":") + (request.checksum_valid ? "true" : "false");
  line += std::string(",\"complete\":") + (request.complete ? "true" : "false") + "}";
  return line;
}

}  // namespace parlevox::services
