/*
 * Drives one SetupManager on behalf of a window and a progress display, both reached through
 * interfaces. The manager reports to dispatcher_, which replays its events as calls to the
 * handlers here on the attached main loop. Boxes and questions run loops of their own, so further
 * events can arrive while a handler is waiting; asking_ and ended_ guard against that. Start comes
 * first, and End must run before destruction to detach the dispatcher and collect the worker's
 * result.
 */
#include "wizard/setup_dialog_rules.h"

#include <utility>

#include "base/logging.h"
#include "platform/system_folders.h"
#include "report/report_logger.h"
#include "report/report_prompt.h"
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
constexpr int kServerBusyText = 80;

// The cause and what to do about it, in the user's language, for under a box's text.
std::string Details(const std::optional<FailureCause>& cause) {
  // Without a known cause the details stay empty; otherwise the description and the advice take a
  // line each.
  if (!cause) return {};
  return DescribeFailure(*cause, UiLanguage()) + "\n" + FailureAdvice(*cause, UiLanguage());
}

}  // namespace

SetupDialogRules::SetupDialogRules(SetupParameters parameters, WizardWindow& window, ProgressDisplay& progress,
                                   SetupServices services)
    : parameters_(std::move(parameters)), window_(window), progress_(progress), services_(std::move(services)) {}

void SetupDialogRules::Start(GMainContext* context) {
  context_ = context;
  progress_.SetRange(0, 65535);
  // Attached before the manager exists, because the dispatcher drops events posted while it has no
  // context or target.
  dispatcher_.Attach(context, this);
  manager_ = std::make_unique<SetupManager>(&dispatcher_, parameters_, /*silent=*/false, services_);
  if (!manager_->Start()) {
    LogLine("SetupDialog: the setup manager's thread cannot be started");
    // With no manager left, End has no worker to wait for and returns the 1 set here.
    manager_.reset();
    result_ = 1;
    window_.PostClose();
  }
}

void SetupDialogRules::Close() {
  // asking_ is also set during the proxy question, so a second close request arriving from a
  // nested loop is ignored instead of opening another box.
  if (ended_ || asking_) return;
  if (state_ == SetupState::kInstalling || state_ == SetupState::kExtracting) return;
  if (state_ == SetupState::kDownloading) {
    if (manager_) manager_->Pause();
    asking_ = true;
    const MessageBoxAnswer answer =
        window_.AskToQuit(LocalizedText(kQuitQuestionText), LocalizedText(kWizardCaptionText));
    asking_ = false;
    if (manager_) manager_->Resume();
    // Even a Yes counts for nothing if the window ended while the question was open, since End has
    // then already run.
    if (answer != MessageBoxAnswer::kYes || ended_) return;
  }
  // Stop precedes Destroy because destroying the window leads to End, which waits for the worker
  // without a time limit.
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
  // Set before the wait, so a repeated End returns at once and Close and Hide do nothing from here
  // on.
  ended_ = true;
  dispatcher_.Detach();
  StopCountdown();
  if (manager_) {
    // A question for proxy credentials that the detached dispatcher dropped gets no answer.
    manager_->AnswerProxyCredentials(std::nullopt);
    // The window may end while its close question holds the worker (an error
    // shown from the question's own loop): a held worker would never end.
    manager_->Resume();
    // A wait that yields no result counts as failure, 1.
    result_ = manager_->Wait().value_or(1);
  }
  return result_;
}

void SetupDialogRules::OnStateChanged(SetupState state) {
  state_ = state;
  window_.StateShown(state);
  // Posted rather than destroyed directly, so this handler returns to the dispatcher before the
  // window goes.
  if (state == SetupState::kFinished) window_.PostClose();
}

void SetupDialogRules::OnProgress(std::int32_t progress) {
  // -1 stands for progress of unknown extent; other values are positions in the range 0 to 65535
  // set by Start, so 32768 is about half.
  if (progress == -1) {
    progress_.SetMarquee(true);
  } else {
    progress_.SetPosition(progress);
  }
}

void SetupDialogRules::OnError(SetupError error) {
  // The countdown stops before a box opens, as its timer could otherwise fire in the box's loop
  // and put the notice back.
  StopCountdown();
  progress_.ShowNotice({});
  progress_.SetMarquee(false);
  progress_.HideBar();
  const std::optional<FailureCause> cause = manager_ ? manager_->failure_cause() : std::nullopt;
  if (cause) ReportFailedInstallation(*cause);
  const std::string details = Details(cause);
  Prompt& prompt = window_.prompt();
  switch (error) {
    case SetupError::kDownloadFailed:
      CountEvent(events::kDownloadFailed);
      prompt.ShowWithDetails(LocalizedText(kDownloadFailedText), details, LocalizedText(kErrorCaptionText),
                             MessageBoxIcon::kWarning, MessageBoxButtons::kOk);
      break;
    case SetupError::kExtractFailed:
      prompt.Show(LocalizedText(kExtractFailedText), LocalizedText(kErrorCaptionText), MessageBoxIcon::kError,
                  MessageBoxButtons::kOk);
      break;
    case SetupError::kInstallFailed:
      CountEvent(events::kInstallFailed);
      AskForReport(static_cast<int>(error), prompt, GetModulePath(), details);
      break;
    case SetupError::kInstallFailedCode2:
      CountEvent(events::kInstallFailedCode2);
      AskForReport(static_cast<int>(error), prompt, GetModulePath(), details);
      break;
    case SetupError::kUnexpectedError: {
      // After an installation that succeeded, say what did not work.
      const bool not_started = manager_ && manager_->HandOffFailed();
      prompt.ShowWithDetails(LocalizedText(not_started ? kApplicationNotStartedText : kErrorCaptionText), details,
                             LocalizedText(kWizardCaptionText), MessageBoxIcon::kError, MessageBoxButtons::kOk);
      break;
    }
  }
  // Reached only once the box has been answered, so the window stays behind it until then.
  window_.PostClose();
}

void SetupDialogRules::OnNotify() {
  // A new notice replaces a running countdown, and a wait of 0 seconds just clears the text.
  StopCountdown();
  const int seconds = manager_ ? manager_->notice().retry_seconds : 0;
  if (seconds <= 0) {
    progress_.ShowNotice({});
    return;
  }
  // The end of the wait is kept as a point on the steady clock, so late timer ticks or a changed
  // system time do not distort the seconds shown.
  retry_at_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The first text is shown at once, since the timer first fires a second later.
  if (!ShowServerBusy() || context_ == nullptr) return;
  countdown_.reset(g_timeout_source_new_seconds(1));
  g_source_set_callback(
      countdown_.get(),
      [](gpointer data) -> gboolean {
        return static_cast<SetupDialogRules*>(data)->ShowServerBusy() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(countdown_.get(), context_);
}

bool SetupDialogRules::ShowServerBusy() {
  // Rounded up, so a wait of 30 seconds starts at 30 though slightly less is left, 0.4 seconds
  // still shows 1, and 0 is never displayed.
  const auto left = std::chrono::ceil<std::chrono::seconds>(retry_at_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    progress_.ShowNotice({});
    return false;
  }
  progress_.ShowNotice(FillPlaceholders(LocalizedText(kServerBusyText), {std::to_string(left.count())}));
  return true;
}

void SetupDialogRules::StopCountdown() { countdown_.reset(); }

void SetupDialogRules::OnProxyCredentials(const std::string& proxy, const std::string& user, const std::string&, bool) {
  if (!manager_ || ended_) return;
  // The close question waits while the user types.
  asking_ = true;
  std::optional<ProxyLogin> login = window_.AskProxyCredentials(proxy, user);
  asking_ = false;
  LogLine("SetupDialog: proxy credentials %s [%s]", login ? "given" : "not given", proxy.c_str());
  // The window may have ended during the question. End keeps manager_ in place, so the pointer is
  // still valid here.
  manager_->AnswerProxyCredentials(std::move(login));
}

}  // namespace parlevox
