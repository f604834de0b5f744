// The wizard's window: a fixed-size GTK window that shows the progress page,
// owns the installation (SetupDialogRules and their setup manager) and runs
// the main loop until the installation ends or the user closes it.
//
//   SetupDialog dialog(parameters);
//   const std::uint32_t result = dialog.Run();   // the manager's result
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "installation/setup_manager.h"
#include "wizard/glib_owners.h"
#include "wizard/progress_page_view.h"
#include "wizard/setup_dialog_rules.h"
#include "wizard/setup_progress_page.h"
#include "wizard/wizard_window.h"

namespace parlevox {

class SetupDialog final : public WizardWindow {
 public:
  explicit SetupDialog(const SetupParameters& parameters, SetupServices services = DefaultSetupServices());
  SetupDialog(const SetupDialog&) = delete;
  SetupDialog& operator=(const SetupDialog&) = delete;
  ~SetupDialog() override;

  // Creates the window centred on its monitor's work area, brings it to the
  // front, starts the installation and runs the main loop until the window
  // is destroyed. The manager's result (0 success, 1 failure). Needs the
  // display (GraphicalSessionAvailable) on the calling thread.
  std::uint32_t Run();

 private:
  void StateShown(SetupState state) override;
  void Hide() override;
  void Destroy() override;
  void PostClose() override;
  MessageBoxAnswer AskToQuit(const std::string& text, const std::string& caption) override;
  Prompt& prompt() override { return *prompt_; }
  std::optional<ProxyLogin> AskProxyCredentials(const std::string& proxy, const std::string& user) override;

  void CreateWindow();
  void ApplyWindowFunctions();
  void CentreOnWorkArea();
  // The window's and the bar's accessible name.
  void ShowWhatIsHappening(SetupState state);
  bool OnKey(const GdkEventKey& key);
  void OnDestroyed();

  SetupProgressPage page_;
  ProgressPageView view_{page_};
  SetupDialogRules rules_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<Prompt> prompt_;
  ScopedMainLoop loop_;
  guint close_source_ = 0;
  bool close_allowed_ = true;
  std::uint32_t result_ = 0;
};

}  // namespace parlevox
