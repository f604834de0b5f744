// The process-wide settings and the shared verifier's pinned keys, replaced
// for the life of the object and put back afterwards.
//
//   ScopedSettings settings_{settings};
//   ScopedPinnedKeys pinned_{keys};
#pragma once

#include "system/settings.h"
#include "tls/pinned_keys.h"

namespace parlevox::testing {

// SetSettingsForTesting; the settings in effect before come back.
class ScopedSettings {
 public:
  explicit ScopedSettings(const Settings& settings);
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  ~ScopedSettings();

 private:
  Settings saved_;
};

// SslSupport::Instance().SetPinnedKeys; afterwards the verifier holds the
// keys of the settings in effect when the object was made, as it does
// outside such a scope.
class ScopedPinnedKeys {
 public:
  explicit ScopedPinnedKeys(const PinnedKeys& keys);
  ScopedPinnedKeys(const ScopedPinnedKeys&) = delete;
  ScopedPinnedKeys& operator=(const ScopedPinnedKeys&) = delete;
  ~ScopedPinnedKeys();

 private:
  PinnedKeys saved_;
};

}  // namespace parlevox::testing
