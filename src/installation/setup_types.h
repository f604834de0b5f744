// The installation's parameter record and the one-way events from the setup
// manager to its listener.
#pragma once

#include <cstdint>
#include <string>

namespace parlevox {

struct SetupParameters {
  std::int32_t userPid = 0;  // whose user runs the hand-off; 0 when not given
  std::string userPidText;   // passed quoted to the product installer
  bool launchHarbor = false;
  std::string token;             // the sign-in token handed over to the application
  std::string forwardedOptions;  // " -permachine" ... for the product installer
  bool nolicence = false;
  std::int32_t wizardMode = -1;  // 1 hidewizard, 2 hidewizardcomplete, else neither
  bool delayAutostart = false;
  bool useLocalInstaller = false;
  bool upgrade = false;
  bool migrateEmbeddedSettings = false;
  std::string iid;  // installation id for the download's User-Agent
};

enum class SetupState : std::int32_t { None = 0, Downloading = 1, Extracting = 2, Installing = 3, Finished = 5 };

enum class SetupError : std::int32_t {
  DownloadFailed = 0,
  ExtractFailed = 1,
  InstallFailed = 2,
  InstallFailedCode2 = 3,
  UnexpectedError = 4,
};

class ISetupEvents {
 public:
  virtual ~ISetupEvents() = default;
  virtual void OnStateChanged(SetupState state) = 0;
  // -1: indeterminate; 0..65535: the fraction done.
  virtual void OnProgress(std::int32_t progress) = 0;
  virtual void OnError(SetupError error) = 0;
  virtual void OnNotify() = 0;
  virtual void OnProxyCredentials(const std::string& proxy, const std::string& user, const std::string& password,
                                  bool save) = 0;
};

}  // namespace parlevox
