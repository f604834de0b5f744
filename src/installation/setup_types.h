// The installation's parameter record and the one-way events from the setup
// manager to its listener.
#pragma once

#include <cstdint>
#include <string>

namespace parlevox {

struct SetupParameters {
  std::int32_t user_pid = 0;  // whose user runs the hand-off; 0 when not given
  std::string user_pid_text;  // passed quoted to the product installer
  bool launch_harbor = false;
  std::string token;              // the sign-in token handed over to the application
  std::string forwarded_options;  // " -permachine" ... for the product installer
  bool nolicence = false;
  std::int32_t wizard_mode = -1;  // 1 hidewizard, 2 hidewizardcomplete, else neither
  bool delay_autostart = false;
  bool use_local_installer = false;
  bool upgrade = false;
  bool migrate_embedded_settings = false;
  std::string iid;  // installation id for the download's User-Agent
};

enum class SetupState : std::int32_t { kNone = 0, kDownloading = 1, kExtracting = 2, kInstalling = 3, kFinished = 5 };

enum class SetupError : std::int32_t {
  kDownloadFailed = 0,
  kExtractFailed = 1,
  kInstallFailed = 2,
  kInstallFailedCode2 = 3,
  kUnexpectedError = 4,
};

class SetupEvents {
 public:
  virtual ~SetupEvents() = default;
  virtual void OnStateChanged(SetupState state) = 0;
  // -1: indeterminate; 0..65535: the fraction done.
  virtual void OnProgress(std::int32_t progress) = 0;
  virtual void OnError(SetupError error) = 0;
  virtual void OnNotify() = 0;
  virtual void OnProxyCredentials(const std::string& proxy, const std::string& user, const std::string& password,
                                  bool save) = 0;
};

}  // namespace parlevox
