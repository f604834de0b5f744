// Carries out one installation on a worker thread of its own: downloads the
// product installer, verifies and starts it, hands over to the installed
// application by starting this program once more, and removes the download.
// Everything a listener sees comes through SetupEvents, from the worker thread.
//
//   SetupManager manager(&events, parameters, /*silent=*/false);
//   manager.Start();            // Thread: runs Run on the worker
//   ... manager.Pause(); manager.Resume(); manager.Stop();   (any thread)
//   const auto result = manager.Wait();   // 0 when the installer succeeded
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installation/distribution_download.h"
#include "installation/launcher.h"
#include "installation/setup_control.h"
#include "installation/setup_types.h"
#include "platform/desktop_user_start.h"
#include "platform/file_lock.h"
#include "platform/process_launcher.h"
#include "platform/read_only_file.h"
#include "system/thread.h"

namespace parlevox {

// What the manager uses of the system; DefaultSetupServices() gives the
// program's own, tests replace single pieces.
struct SetupServices {
  ProcessLauncher* processes = nullptr;  // starts the installer and the hand-off
  DesktopUserStart* desktop = nullptr;   // the hand-off as the desktop user
  std::string module_path;               // this program's executable
  std::string download_root;             // the cache folder; the download folder is made below it
  std::string distribution_base_url;
  SignatureChecker signature_checker;  // accepts a complete download
  std::chrono::seconds download_stall_time = DistributionDownload::kDefaultStallTime;
  std::chrono::milliseconds download_first_retry_pause = kDefaultFirstRetryPause;
};
SetupServices DefaultSetupServices();

class SetupManager : public Thread {
 public:
  // events may be null (silent mode) and must outlive the worker. Prepares
  // the private download folder; does not start the thread. One run of a
  // user at a time holds the download, from the start of the download to the
  // clean-up; another one waits for it (stoppable) before it downloads.
  SetupManager(SetupEvents* events, SetupParameters parameters, bool silent,
               SetupServices services = DefaultSetupServices());
  // Neither stops nor waits: the owner waits for the worker first.
  ~SetupManager() override = default;

  // From any thread. A stop ends the download after its current chunk and
  // raises no event; a pause holds the worker at its next gate point.
  void Stop() { control_.Stop(); }
  bool IsStopped() const { return control_.IsStopped(); }
  void Pause() { control_.Pause(); }
  void Resume() { control_.Resume(); }

  // True once the installation succeeded but the hand-off to the installed
  // application could not be started: the UnexpectedError that follows is
  // that failure. From any thread.
  bool HandOffFailed() const { return hand_off_failed_; }

  // Why the installation failed, once OnError has been raised for it (also
  // without a listener); nullopt otherwise and for a failed hand-off. Logged
  // as "SetupManager: installation failed: <cause>". From any thread.
  std::optional<FailureCause> failure_cause() const { return control_.failure_cause(); }
  // What OnNotify announced. From any thread.
  SetupNotice notice() const { return control_.notice(); }
  // The answer to OnProxyCredentials: the credentials typed, or nullopt when
  // the user gave none. From any thread; without an open question it is dropped.
  void AnswerProxyCredentials(std::optional<ProxyLogin> login) { control_.AnswerLoginQuestion(std::move(login)); }

  // Empty when the download folder could not be prepared.
  const std::string& installer_path() const { return installer_path_; }
  const std::string& download_dir() const { return download_dir_; }

 protected:
  // The worker: 0 when the product installer ran successfully, else 1.
  std::uint32_t Run() override;

 private:
  std::uint32_t Install();
  // Takes the download lock, waiting while another run holds it; false when
  // stopped meanwhile or the lock cannot be taken (logged).
  bool HoldDownload();
  bool Download();
  bool DownloadDistribution();
  // The installer next to this program, checked like a download.
  bool CheckLocalInstaller();
  bool LaunchInstaller();
  // Starts this program for the hand-off and waits for it; the clean-up runs
  // on a thread of its own meanwhile.
  void HandOff();
  // Removes the download (when this run holds it); safe to call again.
  void CleanUp();
  // Asks the listener for the proxy's credentials and waits for its answer.
  std::optional<ProxyLogin> AskForProxyLogin(const std::string& proxy, const std::string& user);
  void StateChanged(SetupState state);
  void Progress(std::int32_t progress);
  void Error(SetupError error);
  // Keeps and logs the cause, then raises OnError.
  void Fail(SetupError error, const FailureCause& cause);

  SetupControl control_;
  std::atomic<bool> hand_off_failed_{false};
  const bool silent_;
  SetupEvents* const events_;
  const SetupParameters params_;
  const SetupServices services_;
  std::string installer_path_;
  std::string download_dir_;
  std::string installer_file_name_;
  std::string lock_path_;
  FileLock download_lock_;
  bool holds_download_ = false;  // the lock, or no download folder to hold
  DistributionDownload download_;
  ReadOnlyFile installer_;  // the accepted installer, started from this very file
};

// The arguments of the hand-off to this program: the token-only form
// ("-retranslate") when silent without launchharbor or with delayautostart,
// the start form ("-startharbor") otherwise.
std::vector<std::string> HandOffArguments(const SetupParameters& parameters, bool silent);

// The product installer's arguments: "-install", the user process id, its
// text (one argument, as given, marked as a user text), "-disablestartprogram",
// "-silent" and "-upgrade" when they apply, then the forwarded options.
LaunchArguments InstallerArguments(const SetupParameters& parameters, bool silent);

}  // namespace parlevox
