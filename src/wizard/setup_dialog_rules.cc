#include "wizard/setup_dialog_rules.h"

#include <utility>

#include "base/logging.h"
#include "diagnostics/report_prompt.h"
#include "system/localized_text.h"
#include "telemetry/events.h"
#include "telemetry/telemetry_collector.h"

namespace parlevox {
namespace {

constexpr int kQuitQuestionText = 1;
constexpr int kDownloadFailedText = 4;
constexpr int kErrorCaptionText = 14;
constexpr int kWizardCaptionText = 15;
constexpr int kExtractFailedText = 21;

}  // namespace

SetupDialogRules::SetupDialogRules(SetupParameters parameters, WizardWindow& window, ProgressDisplay& progress,
                                   SetupServices services)
    : parameters_(std::move(parameters)), window_(window), progress_(progress), services_(std::move(services)) {}

void SetupDialogRules::Start(GMainContext* context) {
  progress_.SetRange(0, 65535);
  dispatcher_.Attach(context, this);
  manager_ = std::make_unique<SetupManager>(&dispatcher_, parameters_, /*silent=*/false, services_);
  if (!manager_->Start()) {
    LogLine("SetupDialog: the setup manager's thread cannot be started");
    manager_.reset();
    result_ = 1;
    window_.PostClose();
  }
}

void SetupDialogRules::Close() {
  if (ended_ || asking_) return;
  if (state_ == SetupState::kInstalling || state_ == SetupState::kExtracting) return;
  if (state_ == SetupState::kDownloading) {
    if (manager_) manager_->Pause();
    asking_ = true;
    const MessageBoxAnswer answer =
        window_.AskToQuit(LocalizedText(kQuitQuestionText), LocalizedText(kWizardCaptionText));
    asking_ = false;
    if (manager_) manager_->Resume();
    if (answer != MessageBoxAnswer::kYes || ended_) return;
  }
  if (manager_) manager_->Stop();
  window_.Destroy();
  CountEvent(events::kWizardClosedEarly);
}

void SetupDialogRules::Hide() {
  if (ended_) return;
  CountEvent(events::kWizardHidden);
  window_.Hide();
}

std::uint32_t SetupDialogRules::End() {
  if (ended_) return result_;
  ended_ = true;
  dispatcher_.Detach();
  if (manager_) {
    // The window may end while its close question holds the worker (an error
    // shown from the question's own loop): a held worker would never end.
    manager_->Resume();
    result_ = manager_->Wait().value_or(1);
  }
  return result_;
}

void SetupDialogRules::OnStateChanged(SetupState state) {
  state_ = state;
  window_.StateShown(state);
  if (state == SetupState::kFinished) window_.PostClose();
}

void SetupDialogRules::OnProgress(std::int32_t progress) {
  if (progress == -1) {
    progress_.SetMarquee(true);
  } else {
    progress_.SetPosition(progress);
  }
}

void SetupDialogRules::OnError(SetupError error) {
  progress_.SetMarquee(false);
  progress_.HideBar();
  Prompt& prompt = window_.prompt();
  switch (error) {
    case SetupError::kDownloadFailed:
      CountEvent(events::kDownloadFailed);
      prompt.Show(LocalizedText(kDownloadFailedText), LocalizedText(kErrorCaptionText), MessageBoxIcon::kWarning,
                  MessageBoxButtons::kOk);
      break;
    case SetupError::kExtractFailed:
      prompt.Show(LocalizedText(kExtractFailedText), LocalizedText(kErrorCaptionText), MessageBoxIcon::kError,
                  MessageBoxButtons::kOk);
      break;
    case SetupError::kInstallFailed:
      CountEvent(events::kInstallFailed);
      AskForReport(static_cast<int>(error), prompt);
      break;
    case SetupError::kInstallFailedCode2:
      CountEvent(events::kInstallFailedCode2);
      AskForReport(static_cast<int>(error), prompt);
      break;
    case SetupError::kUnexpectedError: {
      // After an installation that succeeded, say what did not work.
      const bool not_started = manager_ && manager_->HandOffFailed();
      prompt.Show(LocalizedText(not_started ? kApplicationNotStartedText : kErrorCaptionText),
                  LocalizedText(kWizardCaptionText), MessageBoxIcon::kError, MessageBoxButtons::kOk);
      break;
    }
  }
  window_.PostClose();
}

}  // namespace parlevox
