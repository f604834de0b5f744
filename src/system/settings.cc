#include "system/settings.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "build_config.h"
#include "diagnostics/main_logger.h"
#include "system/text.h"

namespace parlevox {
namespace {

std::vector<std::string> LowerCaseList(std::string_view text) {
  std::vector<std::string> items = SplitAndTrim(text, ',');
  for (std::string& item : items) item = AsciiToLower(item);
  return items;
}

void ApplyTree(const boost::property_tree::ptree& tree, Settings* settings) {
  const auto set = [&](const char* key, std::string* target) {
    if (auto value = tree.get_optional<std::string>(key)) *target = std::string(TrimWhitespace(*value));
  };
  set("distribution.base_url", &settings->distribution_base_url);
  set("tracker.base_url", &settings->tracker_base_url);
  set("log_server.base_url", &settings->log_server_base_url);
  set("oauth.host", &settings->oauth_host);
  set("oauth.client_id", &settings->oauth_client_id);
  set("oauth.client_secret", &settings->oauth_client_secret);
  set("accounts.host_international", &settings->accounts_host_international);
  set("accounts.host_ru", &settings->accounts_host_ru);
  set("accounts.host_tr", &settings->accounts_host_tr);
  set("links.support_host", &settings->support_host);
  set("links.redirect_host", &settings->redirect_host);
  set("signature.trusted_roots", &settings->signature_trusted_roots);
  set("protection.entropy", &settings->protection_entropy);
  if (auto keys = tree.get_optional<std::string>("tls.pinned_issuer_keys")) {
    settings->tls_pinned_issuer_keys = LowerCaseList(*keys);
  }
  if (auto key = tree.get_optional<std::string>("tls.pinned_server_key")) {
    settings->tls_pinned_server_key = AsciiToLower(TrimWhitespace(*key));
  }
  if (auto keys = tree.get_optional<std::string>("upload_tls.issuer_public_keys")) {
    settings->upload_tls_issuer_public_keys = LowerCaseList(*keys);
  }
}

}  // namespace

Settings Settings::Defaults() {
  Settings settings;
  settings.distribution_base_url = build::kDistributionBaseUrl;
  settings.tracker_base_url = build::kTrackerBaseUrl;
  settings.log_server_base_url = build::kLogServerBaseUrl;
  settings.oauth_host = build::kOauthHost;
  settings.oauth_client_id = build::kOauthClientId;
  settings.oauth_client_secret = build::kOauthClientSecret;
  settings.accounts_host_international = build::kAccountsHostInternational;
  settings.accounts_host_ru = build::kAccountsHostRu;
  settings.accounts_host_tr = build::kAccountsHostTr;
  settings.support_host = build::kSupportHost;
  settings.redirect_host = build::kRedirectHost;
  settings.tls_pinned_issuer_keys = LowerCaseList(build::kTlsPinnedIssuerKeys);
  settings.tls_pinned_server_key = AsciiToLower(build::kTlsPinnedServerKey);
  settings.upload_tls_issuer_public_keys = LowerCaseList(build::kUploadTlsIssuerPublicKeys);
  settings.signature_trusted_roots = build::kSignatureTrustedRoots;
  settings.protection_entropy = build::kProtectionEntropy;
  return settings;
}

LoadedSettings LoadSettingsFile(const std::string& path) {
  LoadedSettings loaded;
  loaded.settings = Settings::Defaults();
  if (path.empty()) return loaded;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    loaded.result = SettingsLoadResult::kFileMissing;
    loaded.problem = "Settings: file not found, using defaults [" + path + "]";
    return loaded;
  }
  try {
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(path, tree);
    ApplyTree(tree, &loaded.settings);
    loaded.result = SettingsLoadResult::kLoaded;
  } catch (const std::exception& e) {
    // The parser's message names the file and line only, never a value.
    loaded.settings = Settings::Defaults();
    loaded.result = SettingsLoadResult::kFileMalformed;
    loaded.problem = std::string("Settings: malformed file, using defaults [") + e.what() + "]";
  }
  return loaded;
}

const Settings& GetSettings() {
  static const Settings settings = [] {
    const char* path = std::getenv("PARLEVOX_SETUP_SETTINGS");
    LoadedSettings loaded = LoadSettingsFile(path ? path : "");
    if (!loaded.problem.empty()) {
      std::fprintf(stderr, "%s\n", loaded.problem.c_str());
      LogLine("%s", loaded.problem.c_str());
    }
    return std::move(loaded.settings);
  }();
  return settings;
}

}  // namespace parlevox
