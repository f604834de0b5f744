// The desktop's own answer to "which proxy for this address": GNOME's proxy
// settings in a GNOME session, else what the desktop's resolver reads (the
// proxy variables through libproxy), as the desktop's own programs ask it.
#pragma once

#include <string>
#include <vector>

namespace parlevox {

class DesktopProxyResolver {
 public:
  virtual ~DesktopProxyResolver() = default;
  // The proxies to try for the address, best first, as URIs: "direct://",
  // "http://[user:password@]host:port", "socks://host:port", ... Empty, with
  // *error set, when the desktop cannot say. Thread-safe.
  virtual std::vector<std::string> Lookup(const std::string& url, std::string* error) = 0;
};

// The desktop's resolver (GIO's default GProxyResolver), loaded on first use;
// lives for the whole process.
DesktopProxyResolver& SystemDesktopProxyResolver();

}  // namespace parlevox
