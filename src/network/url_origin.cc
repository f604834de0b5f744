/*
 * Picks the scheme, host and port out of an address for logs and messages. Split does the parsing
 * for all three functions and returns empty parts on failure, so an empty host is their sign that
 * nothing could be parsed.
 */
#include "network/url_origin.h"

#include <curl/curl.h>

#include "network/curl_global.h"
#include "network/curl_url.h"

namespace parlevox {
namespace {

struct Parts {
  std::string scheme;
  std::string host;
  std::string port;  // empty when the address gives none
  std::string default_port;
};

Parts Split(std::string_view text) {
  Parts parts;
  if (!EnsureCurlGlobalInit()) return parts;
  const ScopedCurlUrl url = ParseCurlUrl(text, 0);
  if (!url) return parts;
  parts.scheme = CurlUrlPart(url.get(), CURLUPART_SCHEME).value_or("");
  parts.host = CurlUrlPart(url.get(), CURLUPART_HOST).value_or("");
  parts.port = CurlUrlPart(url.get(), CURLUPART_PORT).value_or("");
  // An explicit port wins here too: port 8443 in the address gives "8443" in both fields, while an
  // https address without one gives "" and "443".
  parts.default_port = CurlUrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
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
