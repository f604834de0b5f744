// A proxy route put on a libcurl handle, and its log line.
#pragma once

#include <curl/curl.h>

#include <string_view>

#include "network/proxy_route.h"

namespace parlevox {

// Sets the proxy (an empty one, so that libcurl does not read the variables
// itself, when the route goes directly) and no exceptions to it (the route
// has read no_proxy already), the credentials offered when the
// proxy asks (in whichever scheme it offers), and keeps the proxy's answer to
// the tunnel request out of the header callback, which sees only the
// server's. The first libcurl error (logged), CURLE_OK on success.
CURLcode LoggingApplyProxyRoute(CURL* handle, const ProxyRoute& route);

// "<who>: proxy [P] from [SOURCE] for [ORIGIN]" (with "[credentials offered]"
// when there are some; never the credentials themselves), or "<who>: no proxy
// for [ORIGIN]"; and why the desktop could not say, when it could not.
void LogProxyRoute(const char* who, const ProxyRoute& route, std::string_view url);

}  // namespace parlevox
