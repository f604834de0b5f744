// The wizard's behaviour, apart from its window: it creates and owns the
// setup manager, shows the manager's events, and applies the close rule
// (Escape, the close button, Ctrl+C) and the end rule (the window's end
// waits for the worker; the loop's result is the manager's).
//
//   SetupDialogRules rules(parameters, window, page);
//   rules.Start(g_main_context_default());   // the manager's worker runs
//   ... events arrive on the loop; window.Destroy() leads to ...
//   const std::uint32_t result = rules.End();
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "installation/setup_manager.h"
#include "wizard/glib_owners.h"
#include "wizard/progress_display.h"
#include "wizard/setup_events_dispatcher.h"
#include "wizard/wizard_window.h"

namespace parlevox {

class SetupDialogRules final : public SetupEvents {
 public:
  // window and progress (not owned) must outlive the rules.
  SetupDialogRules(SetupParameters parameters, WizardWindow& window, ProgressDisplay& progress, SetupServices services);
  SetupDialogRules(const SetupDialogRules&) = delete;
  SetupDialogRules& operator=(const SetupDialogRules&) = delete;
  // The owner calls End first.
  ~SetupDialogRules() override = default;

  // Sets the bar's range, attaches the dispatcher to context and starts the
  // manager's worker, whose events then run on context's loop. When the
  // thread cannot start (logged) the window is closed and End gives 1.
  void Start(GMainContext* context);

  // The close rule: nothing while Installing or Extracting; while
  // Downloading, pauses the worker and asks, then resumes, and goes on only
  // on Yes; then stops the manager, destroys the window and counts 78260.
  void Close();
  // Enter: counts 78267 and hides the window; the installation goes on.
  void Hide();
  // The end rule: detaches the dispatcher (queued events are dropped),
  // waits for the worker without time limit and returns its result; 0
  // without a manager. Later calls return the same.
  std::uint32_t End();

  SetupState state() const { return state_; }

  // The manager's events, run on the loop by the dispatcher.
  void OnStateChanged(SetupState state) override;
  void OnProgress(std::int32_t progress) override;
  // Shows the error's box with the cause and its advice under the text, and
  // puts the cause into the report log.
  void OnError(SetupError error) override;
  // Shows the manager's notice (a busy server's wait, counted down) or clears it.
  void OnNotify() override;
  // Asks the window for the proxy's credentials and answers the manager.
  void OnProxyCredentials(const std::string& proxy, const std::string& user, const std::string& password,
                          bool save) override;

 private:
  const SetupParameters parameters_;
  WizardWindow& window_;
  ProgressDisplay& progress_;
  const SetupServices services_;
  SetupEventsDispatcher dispatcher_;
  // Shows the busy server's wait with the seconds left; false once it is over.
  bool ShowServerBusy();
  void StopCountdown();

  std::unique_ptr<SetupManager> manager_;
  GMainContext* context_ = nullptr;
  ScopedAttachedSource countdown_;
  std::chrono::steady_clock::time_point retry_at_;
  SetupState state_ = SetupState::kNone;
  bool asking_ = false;
  bool ended_ = false;
  std::uint32_t result_ = 0;
};

}  // namespace parlevox
