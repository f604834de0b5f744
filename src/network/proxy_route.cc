/*
 * Decides which proxy a URL goes through and with which login. ChooseProxy splits the URL, works
 * out what the environment variables would give, then walks the desktop's answers, and uses the
 * variables' result only when no desktop answer is usable. HostBypassesProxy applies no_proxy to
 * the variables' proxy alone; the desktop's answers are not filtered by it. A URL that cannot be
 * parsed gives an empty route.
 */
#include "network/proxy_route.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "base/text.h"
#include "network/curl_global.h"
#include "network/curl_url.h"
#include "system/settings.h"

namespace parlevox {
namespace {

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value > 255) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    address = (address << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

// "10.0.0.0/8" against an IPv4 host.
bool InIpv4Range(std::string_view host, std::string_view range) {
  const std::size_t slash = range.find('/');
  const std::optional<std::uint32_t> address = ParseIpv4(host);
  const std::optional<std::uint32_t> network = ParseIpv4(range.substr(0, slash));
  unsigned bits = 0;
  // Listed calls this only for an entry with a slash, so the length starts right after it.
  const std::string_view length = range.substr(slash + 1);
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bits);
  if (!address || !network || error != std::errc() || end != length.data() + length.size() || bits > 32) {
    return false;
  }
  // Shifting a 32-bit value by 32 is undefined, so a length of 0 gets its own mask. A length of 8
  // shifts by 24 and gives 0xFF000000.
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (*address & mask) == (*network & mask);
}

bool Listed(std::string_view host, std::string_view entry) {
  if (entry == "*") return true;
  if (entry.find('/') != std::string_view::npos) return InIpv4Range(host, entry);
  // The host arrives without brackets, so an entry like "[::1]" must lose its own to match.
  if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (EqualsIgnoreAsciiCase(host, entry)) return true;
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         EndsWithIgnoreAsciiCase(host, entry);
}

// A variable set to an empty text counts as unset, and the next name is tried. *name is written
// only when a value is found.
const char* FirstSet(const VariableReader& variables, std::initializer_list<const char*> names, const char** name) {
  for (const char* candidate : names) {
    const char* value = variables(candidate);
    if (value != nullptr && *value != '\0') {
      *name = candidate;
      return value;
    }
  }
  return nullptr;
}

// The variables' proxy for a request of the scheme to the host, as libcurl
// chooses it (only the lower-case http_proxy: the upper-case one may come
// from a web server's request).
std::optional<ProxyAddress> VariablesProxy(const std::string& scheme, const std::string& host,
                                           const VariableReader& variables, std::string* source) {
  const char* name = nullptr;
  const char* value = scheme == "https" ? FirstSet(variables, {"https_proxy", "HTTPS_PROXY"}, &name)
                                        : FirstSet(variables, {"http_proxy"}, &name);
  // The general variables count only when none for the scheme is set; a scheme variable with an
  // unusable address does not fall back to them.
  if (value == nullptr) value = FirstSet(variables, {"all_proxy", "ALL_PROXY"}, &name);
  if (value == nullptr) return std::nullopt;
  const char* no_proxy_name = nullptr;
  const char* no_proxy = FirstSet(variables, {"no_proxy", "NO_PROXY"}, &no_proxy_name);
  if (no_proxy != nullptr && HostBypassesProxy(host, no_proxy)) return std::nullopt;
  *source = name;
  return ParseProxyAddress(value);
}

}  // namespace

std::string ProxyAddress::WithoutCredentials() const {
  // This text is also the key under which RunProxyLogin looks up a login, so a change of its form
  // loses the logins kept under the old one.
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::optional<ProxyAddress> ParseProxyAddress(std::string_view text) {
  text = TrimWhitespace(text);
  if (text.empty() || StartsWithIgnoreAsciiCase(text, "direct://")) return std::nullopt;
  if (!EnsureCurlGlobalInit()) return std::nullopt;
  const std::string with_scheme =
      text.find("://") == std::string_view::npos ? "http://" + std::string(text) : std::string(text);
  // The flag lets schemes through that libcurl's URL parser does not know as protocols, such as
  // "socks"; the list below decides which are accepted.
  const ScopedCurlUrl url = ParseCurlUrl(with_scheme, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return std::nullopt;
  ProxyAddress address;
  address.scheme = AsciiToLower(CurlUrlPart(url.get(), CURLUPART_SCHEME).value_or(""));
  if (address.scheme == "socks") address.scheme = "socks5";
  if (address.scheme != "http" && address.scheme != "https" && address.scheme != "socks4" &&
      address.scheme != "socks4a" && address.scheme != "socks5" && address.scheme != "socks5h") {
    return std::nullopt;
  }
  address.host = CurlUrlPart(url.get(), CURLUPART_HOST).value_or("");
  if (address.host.empty()) return std::nullopt;
  address.port = CurlUrlPart(url.get(), CURLUPART_PORT).value_or("");
  // Decoded after the split, so "p%40ss" can stand for "p@ss" without its "@" ending the
  // credentials early.
  address.login.user = CurlUrlPart(url.get(), CURLUPART_USER, CURLU_URLDECODE).value_or("");
  address.login.password = CurlUrlPart(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
  return address;
}

bool HostBypassesProxy(std::string_view host, std::string_view no_proxy) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string list(no_proxy);
  for (char& c : list) {
    // Blanks separate entries as commas do: "a.com b.com,c.com" gives three. Empty entries that
    // result match nothing in Listed.
    if (c == ' ' || c == '\t') c = ',';
  }
  for (const std::string& entry : SplitAndTrim(list, ',')) {
    if (Listed(host, entry)) return true;
  }
  return false;
}

ProxyRoute ChooseProxy(std::string_view url, DesktopProxyResolver& desktop, const VariableReader& variables,
                       const ProxyLogin& configured) {
  ProxyRoute route;
  if (!EnsureCurlGlobalInit()) return route;
  const ScopedCurlUrl parsed = ParseCurlUrl(url, 0);
  if (!parsed) return route;
  const std::string scheme = AsciiToLower(CurlUrlPart(parsed.get(), CURLUPART_SCHEME).value_or(""));
  std::string host = AsciiToLower(CurlUrlPart(parsed.get(), CURLUPART_HOST).value_or(""));
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);

  std::string variable;
  // Worked out even when the desktop has an answer, because the comparison below needs it to name
  // the source.
  const std::optional<ProxyAddress> from_variables = VariablesProxy(scheme, host, variables, &variable);
  std::optional<ProxyAddress> address;
  for (const std::string& answer : desktop.Lookup(std::string(url), &route.problem)) {
    if (StartsWithIgnoreAsciiCase(answer, "direct://")) break;
    address = ParseProxyAddress(answer);
    if (address) break;
  }
  if (address) {
    // Outside GNOME the desktop's resolver reads the same variables: say which one.
    const bool same = from_variables && from_variables->WithoutCredentials() == address->WithoutCredentials();
    route.source = same ? variable : "desktop settings";
  } else if (from_variables) {
    address = from_variables;
    route.source = variable;
  } else {
    return route;
  }

  route.proxy = address->WithoutCredentials();
  // A login is taken whole from one place, so a user name from the address is never paired with
  // the configured password.
  if (std::optional<ProxyLogin> typed = RunProxyLogin(route.proxy)) {
    route.login = std::move(*typed);
  } else if (!address->login.user.empty()) {
    route.login = address->login;
  } else {
    route.login = configured;
  }
  return route;
}

ProxyRoute ChooseProxy(std::string_view url) {
  const Settings& settings = GetSettings();
  // The pointers from std::getenv are parsed and copied before the call returns; the route keeps
  // none of them.
  return ChooseProxy(url, SystemDesktopProxyResolver(), [](const char* name) { return std::getenv(name); },
                     {settings.proxy_user, settings.proxy_password});
}

}  // namespace parlevox
