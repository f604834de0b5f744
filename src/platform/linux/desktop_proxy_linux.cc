// GIO is loaded when the first address is looked up, not at start: with
// GObject and what it brings along (libmount, libselinux, libblkid, libffi)
// it would be most of what a run that sends nothing spends on loading. Only
// a request asks, and libcurl is loaded for it then too. GLib itself (the
// errors and string lists below) the program links anyway.
#include <gio/gio.h>

#include <mutex>

#include "base/scoped_resource.h"
#include "platform/desktop_proxy.h"
#include "platform/shared_library.h"

namespace parlevox {
namespace {

constexpr char kLibraryName[] = "libgio-2.0.so.0";

using ScopedError = ScopedPointer<GError, g_error_free>;
using ScopedStrings = ScopedPointer<gchar*, g_strfreev>;

// GIO picks the desktop's resolver: GNOME's settings in a GNOME session
// (glib-networking), libproxy elsewhere, and "direct" without either.
class GioProxyResolver final : public DesktopProxyResolver {
 public:
  std::vector<std::string> Lookup(const std::string& url, std::string* error) override {
    std::vector<std::string> result;
    if (!Load(error)) return result;
    GError* failure = nullptr;
    const ScopedStrings proxies(lookup_(get_default_(), url.c_str(), nullptr, &failure));
    const ScopedError owned_failure(failure);
    if (!proxies) {
      *error = owned_failure ? owned_failure.get()->message : "no answer";
      return result;
    }
    for (gchar** proxy = proxies.get(); *proxy != nullptr; ++proxy) result.emplace_back(*proxy);
    return result;
  }

 private:
  bool Load(std::string* error) {
    std::call_once(once_, [this] {
      void* library = LoadSharedLibrary(kLibraryName, &load_error_);
      if (library == nullptr) return;
      get_default_ =
          reinterpret_cast<decltype(get_default_)>(SharedLibrarySymbol(library, "g_proxy_resolver_get_default"));
      lookup_ = reinterpret_cast<decltype(lookup_)>(SharedLibrarySymbol(library, "g_proxy_resolver_lookup"));
      if (get_default_ == nullptr || lookup_ == nullptr)
        load_error_ = std::string(kLibraryName) + " has no proxy resolver";
    });
    if (!load_error_.empty()) *error = load_error_;
    return load_error_.empty();
  }

  std::once_flag once_;
  std::string load_error_;
  decltype(&::g_proxy_resolver_get_default) get_default_ = nullptr;
  decltype(&::g_proxy_resolver_lookup) lookup_ = nullptr;
};

}  // namespace

DesktopProxyResolver& SystemDesktopProxyResolver() {
  static GioProxyResolver resolver;
  return resolver;
}

}  // namespace parlevox
