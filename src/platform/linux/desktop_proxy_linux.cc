#include <gio/gio.h>

#include "base/scoped_resource.h"
#include "platform/desktop_proxy.h"

namespace parlevox {
namespace {

using ScopedError = ScopedPointer<GError, g_error_free>;
using ScopedStrings = ScopedPointer<gchar*, g_strfreev>;

// GIO picks the desktop's resolver: GNOME's settings in a GNOME session
// (glib-networking), libproxy elsewhere, and "direct" without either.
class GioProxyResolver final : public DesktopProxyResolver {
 public:
  std::vector<std::string> Lookup(const std::string& url, std::string* error) override {
    GError* failure = nullptr;
    const ScopedStrings proxies(
        g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &failure));
    const ScopedError owned_failure(failure);
    std::vector<std::string> result;
    if (!proxies) {
      *error = owned_failure ? owned_failure.get()->message : "no answer";
      return result;
    }
    for (gchar** proxy = proxies.get(); *proxy != nullptr; ++proxy) result.emplace_back(*proxy);
    return result;
  }
};

}  // namespace

DesktopProxyResolver& SystemDesktopProxyResolver() {
  static GioProxyResolver resolver;
  return resolver;
}

}  // namespace parlevox
