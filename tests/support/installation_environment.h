// What a run of the built program needs for a real installation: a temporary
// HOME, the distribution test server with the signed stand-in installer, a
// settings file that points at it, and the stand-ins' record files.
//
//   InstallationEnvironment installation;
//   installation.ServeSlowly(std::chrono::seconds(4));
//   RunProcess({BuiltProgram("ParlevoxSetup")}, installation.environment());
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "support/distribution_test_server.h"
#include "support/temp_home.h"

namespace parlevox::testing {

class InstallationEnvironment {
 public:
  InstallationEnvironment();
  InstallationEnvironment(const InstallationEnvironment&) = delete;
  InstallationEnvironment& operator=(const InstallationEnvironment&) = delete;

  TempHome& home() { return home_; }
  DistributionTestServer& server() { return server_; }
  // The signed stand-in installer's bytes.
  const std::string& installer() const { return installer_; }
  // For the program: HOME and XDG folders, the settings file, the stand-ins' records.
  std::map<std::string, std::string>& environment() { return environment_; }

  // Serves the installer whole with a pause between its 16 KiB pieces, so
  // that one transfer takes about duration.
  void ServeSlowly(std::chrono::milliseconds duration);
  // Holds the stand-in installer running until ReleaseInstaller (again after an earlier release).
  void HoldInstaller();
  void ReleaseInstaller();

  // The runs the stand-ins recorded, argv[0] first.
  std::vector<std::vector<std::string>> InstallerRuns() const;
  std::vector<std::vector<std::string>> ApplicationRuns() const;
  std::string DownloadFolder() const;

 private:
  TempHome home_;
  DistributionTestServer server_;
  std::string installer_;
  std::map<std::string, std::string> environment_;
};

}  // namespace parlevox::testing
