/*
 * Runs an installation from start to end on the calling thread: take the per-user lock, download
 * or check the installer, launch it, optionally migrate settings, hand off to this program's own
 * executable, and clean up. Download leaves the accepted file open in installer_, and
 * LaunchInstaller starts the program from that open file. Expected failures go through Fail and
 * return false; exceptions are caught in Install, which turns both into 0 or 1. The lock is held
 * until Run releases it, after the clean-up.
 */
#include "installation/setup_manager.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <thread>

#include "base/logging.h"
#include "installation/distribution_request.h"
#include "installation/download_folder.h"
#include "installation/launcher.h"
#include "installation/settings_migration.h"
#include "installation/signature_verification.h"
#include "platform/clock.h"
#include "platform/system_folders.h"
#include "system/folders.h"
#include "system/settings.h"
#include "telemetry/events.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox {
namespace {

// How often a run that waits for another one tries the lock again.
constexpr std::chrono::milliseconds kHoldRetryInterval{250};

}  // namespace

SetupServices DefaultSetupServices() {
  SetupServices services;
  services.processes = &SystemProcessLauncher();
  services.desktop = &SystemDesktopUserStart();
  services.module_path = GetModulePath();
  services.download_root = GetFolderPath(SystemFolder::kProgramData);
  services.distribution_base_url = GetSettings().distribution_base_url;
  services.signature_checker = [](const ReadOnlyFile& file, const StreamedDigest* streamed) {
    return CheckEmbeddedSignature(file, streamed);
  };
  services.download_stall_time = LoggingStallTimeSetting(GetSettings().distribution_stall_seconds);
  services.download_first_retry_pause = LoggingRetryPauseSetting(GetSettings().distribution_retry_pause_ms);
  return services;
}

// A silent run without launch_harbor, or any run with delay_autostart, yields "-retranslate
// -settoken T" for token T, plus the wizard and licence options that apply. Other runs begin with
// "-startharbor" and end with "-nosendtelemetry".
std::vector<std::string> HandOffArguments(const SetupParameters& parameters, bool silent) {
  const bool token_only = (silent && !parameters.launch_harbor) || parameters.delay_autostart;
  std::vector<std::string> arguments = {token_only ? "-retranslate" : "-startharbor", "-settoken", parameters.token};
  if (parameters.nolicence) arguments.push_back("-nolicence");
  if (parameters.wizard_mode == 1) arguments.push_back("-hidewizard");
  if (parameters.wizard_mode == 2) arguments.push_back("-hidewizardcomplete");
  if (!token_only) arguments.push_back("-nosendtelemetry");
  return arguments;
}

// The download folder is prepared here because the lock path is derived from it. HoldDownload
// prepares it again once the lock is held.
SetupManager::SetupManager(SetupEvents* events, SetupParameters parameters, bool silent, SetupServices services)
    : silent_(silent),
      events_(events),
      params_(std::move(parameters)),
      services_(std::move(services)),
      installer_file_name_(DistributionFileName() + ".exe"),
      download_(events, control_) {
  download_dir_ = PrepareDownloadFolder(services_.download_root);
  if (!download_dir_.empty()) installer_path_ = download_dir_ + installer_file_name_;
  lock_path_ = DownloadLockPath(download_dir_);
  download_.set_stall_time(services_.download_stall_time);
  download_.set_first_retry_pause(services_.download_first_retry_pause);
  // Silent: nobody to ask; the settings' or the variables' credentials are all there is.
  if (events_ != nullptr) {
    download_.set_login_question(
        [this](const std::string& proxy, const std::string& user) { return AskForProxyLogin(proxy, user); });
  }
}

std::uint32_t SetupManager::Run() {
  Progress(-1);
  // A stop before the start returns 1 with no lock taken and no error event.
  if (IsStopped()) return 1;
  const std::uint32_t result = Install();
  // Install handles exceptions itself, so these two steps also follow a failed run. The file is
  // closed before the lock goes, while no other run can hold the download.
  installer_.Close();
  download_lock_.ReleaseAndDelete();  // the next run of this user may go on
  return result;
}

// The result tells whether the product was installed, not whether everything after it worked. If
// the installer exits with 0 and the hand-off then cannot start, the listener gets an error event
// but the result is still 0.
std::uint32_t SetupManager::Install() {
  bool succeeded = false;
  FailureCause cause;  // of an exception
  try {
    succeeded = Download() && LaunchInstaller();
    if (succeeded) {
      CountEvent(events::kDownloadAndLaunchSucceeded);
      // The migration comes before the hand-off, so the renamed file is in place when the next
      // process starts.
      if (params_.migrate_embedded_settings) RunSettingsMigration();
      HandOff();
      StateChanged(SetupState::kFinished);
    }
    // After a hand-off this is usually the second call; it then finds the file gone and returns.
    // It also covers runs in which the download or the installer failed without an exception.
    CleanUp();
    return succeeded ? 0 : 1;
  } catch (const std::exception& failure) {
    LogLine("SetupManager: %s", failure.what());
    cause.subject = failure.what();
  } catch (...) {
    LogLine("SetupManager: Unknown error");
    cause.subject = "Unknown error";
  }
  // The downloaded installer stays for a look at what went wrong.
  if (hand_off_failed_) {
    Error(SetupError::kUnexpectedError);  // the installation itself succeeded
  } else {
    // The cause keeps its default kind, kUnexpected, with the exception's text as subject. A
    // LauncherException from the installer's start also ends here.
    Fail(SetupError::kUnexpectedError, cause);
  }
  return succeeded ? 0 : 1;
}

// Returns false both for a stop and for a lock that cannot be taken; the caller tells them apart
// with IsStopped.
bool SetupManager::HoldDownload() {
  if (lock_path_.empty()) {
    holds_download_ = true;  // no download folder: there is nothing to share
    return true;
  }
  bool waited = false;
  for (;;) {
    // A zero timeout makes each try return at once. The waiting is done in WaitForStop below,
    // about four tries a second, so a stop ends it immediately.
    const LockResult result = download_lock_.Acquire(lock_path_, 0600, std::chrono::milliseconds(0));
    if (result == LockResult::kAcquired) break;
    if (result == LockResult::kFailed) {
      LogLine("SetupManager: the download cannot be held [%s]", lock_path_.c_str());
      return false;
    }
    if (!waited) {
      LogLine("SetupManager: another installation of this user is running; waiting for it to end [%s]",
              lock_path_.c_str());
      waited = true;
    }
    control_.WaitAtGate();
    if (control_.WaitForStop(kHoldRetryInterval)) {
      LogLine("SetupManager: stopped while waiting for the other installation");
      return false;
    }
  }
  if (waited) LogLine("SetupManager: the other installation has ended");
  holds_download_ = true;
  // The other run's clean-up may have removed the folder.
  download_dir_ = PrepareDownloadFolder(services_.download_root);
  installer_path_ = download_dir_.empty() ? std::string() : download_dir_ + installer_file_name_;
  return true;
}

bool SetupManager::Download() {
  if (!HoldDownload()) {
    // A stop is the user's own wish and is not reported as a failure.
    if (!IsStopped()) Fail(SetupError::kDownloadFailed, FileFailure(EACCES, lock_path_));
    return false;
  }
  const std::uint64_t start = MonotonicMilliseconds();
  if (!DownloadDistribution()) return false;
  if (IsStopped()) return true;
  CountEvent(DownloadDurationEvent(start, MonotonicMilliseconds()));
  return true;
}

bool SetupManager::DownloadDistribution() {
  if (params_.use_local_installer) return CheckLocalInstaller();
  StateChanged(SetupState::kDownloading);
  CountEvent(events::kDownloadStarted);
  const HttpHeaders headers = {{"User-Agent", DownloadUserAgent(params_.iid)}};
  const bool downloaded = download_.DownloadFile(services_.distribution_base_url, DistributionRequestPath(),
                                                 installer_path_, headers, services_.signature_checker);
  // Ownership of the open, checked file moves to installer_, where LaunchInstaller uses it and
  // CleanUp closes it.
  if (downloaded) installer_ = download_.TakeAcceptedFile();
  // A paused run halts here, so neither a failure report nor the next step comes before it is
  // resumed.
  control_.WaitAtGate();
  if (!downloaded && !IsStopped()) {
    // Only a download folder that could not be made leaves no cause of the download's own.
    Fail(SetupError::kDownloadFailed,
         download_.failure().value_or(FileFailure(EACCES, DownloadFolderPath(services_.download_root))));
  }
  return downloaded;
}

bool SetupManager::CheckLocalInstaller() {
  const std::size_t slash = services_.module_path.rfind('/');
  // Keeps the slash: "/opt/a/setup" gives "/opt/a/", to which the file name is appended directly.
  const std::string folder =
      slash == std::string::npos ? services_.module_path : services_.module_path.substr(0, slash + 1);
  // The clean-up deletes this file whether it is accepted or not.
  installer_path_ = folder + installer_file_name_;
  // The checked file is handed over through installer_, just as a download is, so the launch needs
  // no separate path for it.
  const SignatureCheck check = LoggingOpenAndCheck(installer_path_, services_.signature_checker, &installer_);
  if (check) return true;
  FailureCause cause;
  cause.kind = FailureKind::kSignatureRefused;
  cause.signature_refusal = check.refusal();
  Fail(SetupError::kDownloadFailed, cause);
  return false;
}

// Starts this program again as the desktop user and waits for that process, while a second thread
// frees the download.
void SetupManager::HandOff() {
  SystemLauncher launcher(params_.user_pid, *services_.processes, *services_.desktop, services_.module_path);
  // Freeing a large download takes a while: once the hand-off has started, it goes on beside it.
  std::jthread clean_up;
  launcher.SetOnStarted([this, &clean_up] {
    if (!clean_up.joinable()) clean_up = std::jthread([this] { CleanUp(); });
  });
  // The child's result is not looked at: the installation itself succeeded.
  try {
    launcher.StartSelfForUser(HandOffArguments(params_, silent_), kLaunchWait);
  } catch (...) {
    // Set before the exception travels on, since Install reads it to report the error without
    // recording the installation as failed.
    hand_off_failed_ = true;
    throw;
  }
}

// Can be called repeatedly. File system errors go into the error code and are dropped, so a file
// that cannot be removed does not change the run's result.
void SetupManager::CleanUp() {
  installer_.Close();  // the file's pages are freed with its last descriptor and link
  // Without the lock the file may be another run's.
  if (!holds_download_) return;
  std::error_code error;
  if (installer_path_.empty() || !std::filesystem::exists(std::filesystem::symlink_status(installer_path_, error))) {
    return;
  }
  std::filesystem::remove(installer_path_, error);
  if (!download_dir_.empty()) std::filesystem::remove(download_dir_, error);  // only when empty
}

void SetupManager::StateChanged(SetupState state) {
  if (events_ != nullptr) events_->OnStateChanged(state);
}

void SetupManager::Progress(std::int32_t progress) {
  if (events_ != nullptr) events_->OnProgress(progress);
}

void SetupManager::Error(SetupError error) {
  if (events_ != nullptr) events_->OnError(error);
}

// The cause is stored before the event is raised, because the listener may read it while handling
// OnError. The log line is written in silent runs too, where there is no listener.
void SetupManager::Fail(SetupError error, const FailureCause& cause) {
  control_.SetFailureCause(cause);
  LogLine("SetupManager: installation failed: %s", DescribeFailure(cause).c_str());
  Error(error);
}

// The question must be open before the event goes out: a listener that answers from within the
// event would otherwise have its answer dropped. events_ is not tested because the constructor
// installs this callback only when there is a listener.
std::optional<ProxyLogin> SetupManager::AskForProxyLogin(const std::string& proxy, const std::string& user) {
  control_.OpenLoginQuestion();
  events_->OnProxyCredentials(proxy, user, std::string(), false);
  return control_.WaitForLoginAnswer();
}

}  // namespace parlevox
