#include "platform/trust_store.h"

#include <sys/stat.h>

namespace parlevox {

std::optional<std::string> SystemTrustBundle(const std::string& root) {
  static const char* const kBundles[] = {
      "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch (compatibility)
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL
      "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL (older)
      "/etc/ssl/ca-bundle.pem",                             // openSUSE
      "/etc/ca-certificates/extracted/tls-ca-bundle.pem",   // Arch
      "/etc/ssl/cert.pem",                                  // Arch, Alpine, the BSDs
  };
  for (const char* bundle : kBundles) {
    const std::string path = root + bundle;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) return path;
  }
  return std::nullopt;
}

}  // namespace parlevox
