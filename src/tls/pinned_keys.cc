/*
 * Builds the verifier's pinned keys from the settings, one hex value at a time, so that an entry
 * that does not parse is dropped without costing the others.
 */
#include "tls/pinned_keys.h"

#include "base/logging.h"
#include "base/text.h"
#include "system/settings.h"

namespace parlevox {
namespace {

std::optional<KeyFingerprint> ParseSetting(const char* key, const std::string& value) {
  std::optional<KeyFingerprint> fingerprint = ParseFingerprintHex(value);
  if (!fingerprint) {
    LogLine("PinnedKeys::FromSettings: not a SHA-256 hex value, ignored [%s] [%s]", key, SanitizeUtf8(value).c_str());
  }
  return fingerprint;
}

}  // namespace

PinnedKeys PinnedKeys::FromSettings(const Settings& settings) {
  PinnedKeys keys;
  for (const std::string& value : settings.tls_pinned_issuer_keys) {
    if (auto fingerprint = ParseSetting("tls.pinned_issuer_keys", value)) keys.issuer_keys.push_back(*fingerprint);
  }
  // An empty value is the ordinary way to pin no server key, so it is not passed on to be logged
  // as a bad one.
  if (!settings.tls_pinned_server_key.empty()) {
    keys.server_key = ParseSetting("tls.pinned_server_key", settings.tls_pinned_server_key);
  }
  return keys;
}

}  // namespace parlevox
