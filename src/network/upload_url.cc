/*
 * Joins a relative request path to the base URL by plain string work, and breaks an absolute URL
 * into a secure flag and the path with its query through libcurl's URL parser.
 */
#include "network/upload_url.h"

#include <curl/curl.h>

#include <algorithm>

#include "base/text.h"
#include "network/curl_url.h"

namespace parlevox {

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
  const ScopedCurlUrl parsed = ParseCurlUrl(url, 0);
  if (!parsed) return std::nullopt;
  const std::optional<std::string> scheme = CurlUrlPart(parsed.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = CurlUrlPart(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  CrackedUrl cracked;
  if (EqualsIgnoreAsciiCase(*scheme, "https")) {
    cracked.secure = true;
  } else if (!EqualsIgnoreAsciiCase(*scheme, "http")) {
    return std::nullopt;
  }
  // An address ending in "/a?b=1#c" gives "/a?b=1": the fragment is dropped.
  cracked.object_path = CurlUrlPart(parsed.get(), CURLUPART_PATH).value_or("/");
  if (const std::optional<std::string> query = CurlUrlPart(parsed.get(), CURLUPART_QUERY)) {
    cracked.object_path += "?" + *query;
  }
  return cracked;
}

}  // namespace parlevox
