#include "network/url_origin.h"

#include <curl/curl.h>

#include "base/scoped_resource.h"
#include "network/curl_global.h"

namespace parlevox {
namespace {

using ScopedUrl = ScopedPointer<CURLU, curl_url_cleanup>;

struct Parts {
  std::string scheme;
  std::string host;
  std::string port;  // empty when the address gives none
  std::string default_port;
};

std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string text = value;
  curl_free(value);
  return text;
}

Parts Split(std::string_view text) {
  Parts parts;
  if (!EnsureCurlGlobalInit()) return parts;
  const ScopedUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return parts;
  parts.scheme = Part(url.get(), CURLUPART_SCHEME);
  parts.host = Part(url.get(), CURLUPART_HOST);
  parts.port = Part(url.get(), CURLUPART_PORT);
  parts.default_port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return parts;
}

}  // namespace

std::string UrlOrigin(std::string_view url) {
  const Parts parts = Split(url);
  if (parts.host.empty()) return {};
  return parts.scheme + "://" + parts.host + (parts.port.empty() ? "" : ":" + parts.port);
}

std::string UrlHost(std::string_view url) { return Split(url).host; }

std::string UrlHostAndPort(std::string_view url) {
  const Parts parts = Split(url);
  if (parts.host.empty()) return {};
  return parts.default_port.empty() ? parts.host : parts.host + ":" + parts.default_port;
}

}  // namespace parlevox
