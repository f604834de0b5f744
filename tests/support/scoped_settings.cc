/*
 * Swaps process-wide state in constructors and puts it back in destructors, so nested
 * ScopedSettings must end in reverse order of creation.
 */
#include "support/scoped_settings.h"

#include "tls/ssl_support.h"

namespace parlevox::testing {

ScopedSettings::ScopedSettings(const Settings& settings) : saved_(GetSettings()) { SetSettingsForTesting(settings); }

ScopedSettings::~ScopedSettings() { SetSettingsForTesting(saved_); }

// The saved keys are derived from the current settings, not read from the verifier, so a
// ScopedSettings made earlier decides which keys come back.
ScopedPinnedKeys::ScopedPinnedKeys(const PinnedKeys& keys) : saved_(PinnedKeys::FromSettings(GetSettings())) {
  SslSupport::Instance().SetPinnedKeys(keys);
}

ScopedPinnedKeys::~ScopedPinnedKeys() { SslSupport::Instance().SetPinnedKeys(saved_); }

}  // namespace parlevox::testing
