// Deployment settings: compiled-in defaults, overridden by the INI file named
// in PARLEVOX_SETUP_SETTINGS.
#pragma once

#include <string>
#include <vector>

namespace parlevox {

struct Settings {
  std::string distribution_base_url;
  std::string tracker_base_url;
  std::string log_server_base_url;
  std::string oauth_host;
  std::string oauth_client_id;
  std::string oauth_client_secret;  // secret: never logged
  std::string accounts_host_international;
  std::string accounts_host_ru;
  std::string accounts_host_tr;
  std::string support_host;
  std::string redirect_host;
  std::vector<std::string> tls_pinned_issuer_keys;         // lower-case SHA-256 hex of SPKI
  std::string tls_pinned_server_key;                       // lower-case SHA-256 hex of SPKI
  std::vector<std::string> upload_tls_issuer_public_keys;  // lower-case hex
  std::string signature_trusted_roots;                     // PEM bundle; empty means the system store
  std::string protection_entropy;                          // secret: never logged

  static Settings Defaults();
};

enum class SettingsLoadResult { kDefaults, kLoaded, kFileMissing, kFileMalformed };

struct LoadedSettings {
  Settings settings;
  SettingsLoadResult result = SettingsLoadResult::kDefaults;
  std::string problem;  // a one-line description when the file was not used
};

// Reads the INI file over the defaults; never throws. An empty path gives the defaults.
LoadedSettings LoadSettingsFile(const std::string& path);

// The process-wide settings, loaded once from PARLEVOX_SETUP_SETTINGS on first use.
// A problem with the file is reported once, on stderr and in the run log.
const Settings& GetSettings();

}  // namespace parlevox
