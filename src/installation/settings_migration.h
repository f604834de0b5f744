// Gives the application's embedded settings file the name of its own
// settings file, once, after a successful installation.
#pragma once

#include <string>

namespace parlevox {

// In DataDirectory(): renames "win_settings_embedded.xml" to
// "win_settings.xml" unless that exists. Never overwrites, never throws;
// every outcome is one line in the run log.
void RunSettingsMigration();
// The same in the given folder (ending with '/'; empty when unknown).
void RunSettingsMigration(const std::string& data_directory);

}  // namespace parlevox
