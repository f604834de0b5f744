#include "network/upload_url.h"

#include <curl/curl.h>

#include <algorithm>

#include "base/scoped_resource.h"
#include "base/text.h"

namespace parlevox {
namespace {

// One URL part as libcurl gives it; nullopt when absent.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace

std::string JoinRequestUrl(std::string_view base_url, std::string_view path) {
  if (base_url.empty()) return std::string(path);
  std::string url(base_url);
  if (url.back() != '/') url += '/';
  const std::size_t start = path.find_first_not_of("/\\");
  std::string relative(start == std::string_view::npos ? std::string_view() : path.substr(start));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return url + relative;
}

std::optional<CrackedUrl> CrackUrl(const std::string& url) {
  ScopedPointer<CURLU, curl_url_cleanup> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::optional<std::string> scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = UrlPart(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  CrackedUrl cracked;
  if (EqualsIgnoreAsciiCase(*scheme, "https")) {
    cracked.secure = true;
  } else if (!EqualsIgnoreAsciiCase(*scheme, "http")) {
    return std::nullopt;
  }
  cracked.object_path = UrlPart(parsed.get(), CURLUPART_PATH).value_or("/");
  if (const std::optional<std::string> query = UrlPart(parsed.get(), CURLUPART_QUERY)) {
    cracked.object_path += "?" + *query;
  }
  return cracked;
}

}  // namespace parlevox
