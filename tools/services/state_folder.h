// The state folder of zelvan-services. At first start it makes what stays:
// the local PKI (pki/, by make_local_pki.sh), the deployment's client
// credentials and protection entropy (deployment.txt), a trust bundle of the
// system's roots and the local root (trust.pem, for SSL_CERT_FILE) and the
// folder of received reports. At every start it writes what depends on the
// port and the one-time code: the settings file pointing at the services, the
// signed demo product installer (zelvan-sign) and the stamped copy of
// ParlevoxSetup (zelvan-stamp). No key leaves the folder.
#pragma once

#include <cstdint>
#include <string>

#include "services/account_service.h"

namespace parlevox::services {

struct StateFolder {
  std::string root;
  ClientCredentials client;
  std::string entropy;

  std::string Path(const std::string& name) const { return root + "/" + name; }
  std::string Pki(const std::string& name) const { return root + "/pki/" + name; }
  std::string SettingsFile() const { return Path("settings.ini"); }
  std::string SignedInstaller() const { return Path("dist/ParlevoxSetup_x64.exe"); }
  std::string StampedProgram() const { return Path("ParlevoxSetup"); }
  std::string TrackerFile() const { return Path("tracker.jsonl"); }
  std::string ReportsFolder() const { return Path("reports"); }
  std::string TrustBundle() const { return Path("trust.pem"); }
};

// Makes the folder and what it keeps from one start to the next; false with *error.
bool PrepareStateFolder(const std::string& root, StateFolder* state, std::string* error);

// The settings file for the services on this port; false with *error.
bool WriteSettingsFile(const StateFolder& state, std::uint16_t port, std::string* error);

// Signs product into SignedInstaller(); false with *error.
bool SignProduct(const StateFolder& state, const std::string& product, std::string* error);

// Stamps a copy of program into StampedProgram() with the one-time code, the
// source and the page opened after the installation; false with *error.
bool StampProgram(const StateFolder& state, const std::string& program, const std::string& code, std::uint16_t port,
                  std::string* error);

}  // namespace parlevox::services
