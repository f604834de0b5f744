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

// What the setup manager tells its listener besides the events: read from
// the manager after OnNotify.
struct SetupNotice {
  // The server is busy: the next attempt in that many seconds; 0: nothing to tell.
  int retry_seconds = 0;
};

class SetupEvents {
 public:
  virtual ~SetupEvents() = default;
  virtual void OnStateChanged(SetupState state) = 0;
  // -1: indeterminate; 0..65535: the fraction done.
  virtual void OnProgress(std::int32_t progress) = 0;
  // The cause is the manager's FailureCause() by then.
  virtual void OnError(SetupError error) = 0;
  // The manager's Notice() changed.
  virtual void OnNotify() = 0;
  // The proxy asks for credentials: the listener asks the user (user is a
  // name to offer; password is always empty and save always false, as the
  // credentials last for this run only) and answers through
  // SetupManager::AnswerProxyCredentials; the worker waits for the answer.
  virtual void OnProxyCredentials(const std::string& proxy, const std::string& user, const std::string& password,
                                  bool save) = 0;
};

}  // namespace parlevox
