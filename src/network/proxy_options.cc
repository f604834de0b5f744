/*
 * Transfers a finished ProxyRoute to an easy handle and describes it in the log. The options are
 * set one after another, and the first failure skips the rest and is returned.
 */
#include "network/proxy_options.h"

#include "base/logging.h"
#include "base/text.h"
#include "network/curl_checks.h"
#include "network/url_origin.h"

namespace parlevox {

CURLcode LoggingApplyProxyRoute(CURL* handle, const ProxyRoute& route) {
  CURLcode code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_PROXY, route.proxy.c_str());
  // The route decided about no_proxy already: libcurl must not read it again.
  if (code == CURLE_OK) code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_NOPROXY, "");
  if (code == CURLE_OK) code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (code != CURLE_OK || route.proxy.empty() || route.login.user.empty()) return code;
  // Name and password go in as separate options, so a colon inside the name is not taken for the
  // separator.
  code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_PROXYUSERNAME, route.login.user.c_str());
  if (code == CURLE_OK) code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_PROXYPASSWORD, route.login.password.c_str());
  // libcurl learns from the proxy's answer which schemes it offers before it picks one.
  if (code == CURLE_OK) code = PARLEVOX_CURL_SETOPT(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  return code;
}

void LogProxyRoute(const char* who, const ProxyRoute& route, std::string_view url) {
  // Logged on its own line, because the variables may still have supplied a proxy.
  if (!route.problem.empty()) {
    LogLine("%s: the desktop's proxy settings cannot be read [%s]", who, LogSafe(route.problem, 200).c_str());
  }
  const std::string origin = LogSafe(UrlOrigin(url), 200);
  if (route.proxy.empty()) {
    LogLine("%s: no proxy for [%s]", who, origin.c_str());
    return;
  }
  LogLine("%s: proxy [%s] from [%s] for [%s]%s", who, LogSafe(route.proxy, 200).c_str(), route.source.c_str(),
          origin.c_str(), route.login.user.empty() ? "" : " [credentials offered]");
}

}  // namespace parlevox
