// Which proxy carries a request, chosen per address as the desktop chooses:
// the desktop's resolver first (GNOME's settings in a GNOME session); when
// it says "directly" or cannot say, the standard variables as libcurl reads
// them (https_proxy or HTTPS_PROXY, http_proxy, all_proxy or ALL_PROXY, and
// no_proxy or NO_PROXY). The credentials offered are this run's (typed by
// the user), else those in the proxy's address, else "[proxy] user" and
// "[proxy] password" of the settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "network/proxy_login.h"
#include "platform/desktop_proxy.h"

namespace parlevox {

struct ProxyRoute {
  std::string proxy;    // "scheme://host:port" for libcurl, without credentials; empty: directly
  std::string source;   // where it came from ("desktop", "https_proxy", ...), for the log
  ProxyLogin login;     // offered when the proxy asks; empty user: none
  std::string problem;  // why the desktop could not say, when it could not; for the log
};

// A proxy address split up; credentials percent-decoded.
struct ProxyAddress {
  std::string scheme;  // http, https, socks4, socks4a, socks5, socks5h
  std::string host;    // IPv6 in brackets
  std::string port;    // may be empty: libcurl's default
  ProxyLogin login;

  std::string WithoutCredentials() const;
};

// "http://user:pw@host:3128", "host:3128" (http), "socks://host:1080"
// (socks5, GIO's name); nullopt for "direct://", an empty text and a scheme
// libcurl cannot use.
std::optional<ProxyAddress> ParseProxyAddress(std::string_view text);

// Whether the host (lower case, IPv6 without brackets) is exempted by a
// no_proxy value: "*", a name or domain ("example.com" and ".example.com"
// both cover its subdomains), an address, or an IPv4 range in CIDR form.
bool HostBypassesProxy(std::string_view host, std::string_view no_proxy);

// Reads one environment variable; nullptr when it is not set.
using VariableReader = std::function<const char*(const char* name)>;

// The route for the address with the given desktop, variables and
// configured credentials.
ProxyRoute ChooseProxy(std::string_view url, DesktopProxyResolver& desktop, const VariableReader& variables,
                       const ProxyLogin& configured);
// The same with the system's desktop, this process's environment and the settings.
ProxyRoute ChooseProxy(std::string_view url);

}  // namespace parlevox
