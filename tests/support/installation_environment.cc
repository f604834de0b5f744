#include "support/installation_environment.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/process_runner.h"
#include "support/standin_record.h"
#include "support/test_signing.h"

namespace parlevox::testing {

InstallationEnvironment::InstallationEnvironment() {
  SignWithTestPki(BuiltProgram("standins/standin_installer"), home_.root() + "/installer");
  installer_ = ReadFileText(home_.root() + "/installer");
  const std::string settings = home_.root() + "/settings.ini";
  WriteFileText(settings, server_.SettingsText());
  environment_ = home_.environment();
  environment_["PARLEVOX_SETUP_SETTINGS"] = settings;
  // The process id keeps test processes that run at the same time from sharing a session id.
  environment_["XDG_SESSION_ID"] = "test" + std::to_string(::getpid());
  environment_["STANDIN_INSTALLER_RECORD"] = home_.root() + "/installer.record";
  environment_["STANDIN_APP_RECORD"] = home_.root() + "/app.record";
  environment_["STANDIN_APP_SOURCE"] = BuiltProgram("standins/standin_app");
}

void InstallationEnvironment::ServeSlowly(std::chrono::milliseconds duration) {
  ResponsePlan plan = FilePlan(installer_);
  const auto milliseconds = std::max<std::int64_t>(1, duration.count());
  // A 4,000,000 byte installer over 4000 ms gives 1,000,000 bytes per second. Both lower limits of
  // 1 matter: one avoids dividing by zero, the other a rate rounded down to zero.
  plan.bytes_per_second =
      std::max<std::uint64_t>(1, installer_.size() * 1000 / static_cast<std::uint64_t>(milliseconds));
  server_.Serve([plan](const RecordedRequest&, std::size_t) { return plan; });
}

void InstallationEnvironment::HoldInstaller() {
  const std::string release = home_.root() + "/installer.release";
  std::filesystem::remove(release);  // an earlier run's release
  environment_["STANDIN_INSTALLER_HOLD_FILE"] = release;
}

void InstallationEnvironment::ReleaseInstaller() { WriteFileText(home_.root() + "/installer.release", "go"); }

std::vector<std::vector<std::string>> InstallationEnvironment::InstallerRuns() const {
  return ReadStandinRecord(home_.root() + "/installer.record");
}

std::vector<std::vector<std::string>> InstallationEnvironment::ApplicationRuns() const {
  return ReadStandinRecord(home_.root() + "/app.record");
}

std::string InstallationEnvironment::DownloadFolder() const { return home_.download_folder(); }

}  // namespace parlevox::testing
