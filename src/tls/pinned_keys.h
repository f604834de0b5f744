// The public keys the TLS verifier trusts, as configured for the deployment.
#pragma once

#include <optional>
#include <vector>

#include "tls/key_fingerprint.h"

namespace parlevox {

struct Settings;

struct PinnedKeys {
  std::vector<KeyFingerprint> issuer_keys;
  std::vector<KeyFingerprint> extra_issuer_keys;  // consulted like issuer_keys; the program leaves it empty
  std::optional<KeyFingerprint> server_key;

  // From the "[tls]" settings. An entry that is not 64 hex digits is skipped
  // with one log line naming it; an empty server key means none.
  static PinnedKeys FromSettings(const Settings& settings);
};

}  // namespace parlevox
