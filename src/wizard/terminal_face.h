// The wizard installation when no display can be opened: the same rules and
// setup manager, shown on stderr. One line per stage, a progress bar redrawn
// in place when stderr is a terminal (a line per 10 % otherwise), Ctrl+C as
// the close request (the question is asked on the terminal; without one on
// standard input the installation stops), the error texts as on the window.
//
//   TerminalFace face(parameters);
//   const std::uint32_t result = face.Run();   // as the window's
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

#include "installation/setup_manager.h"
#include "wizard/glib_owners.h"
#include "wizard/progress_display.h"
#include "wizard/setup_dialog_rules.h"
#include "wizard/wizard_window.h"

namespace parlevox {

class TerminalFace final : public WizardWindow, public ProgressDisplay {
 public:
  // The product installer and the hand-off run in process groups of their
  // own, so that Ctrl+C reaches only this program.
  explicit TerminalFace(const SetupParameters& parameters, SetupServices services = TerminalSetupServices());
  TerminalFace(const TerminalFace&) = delete;
  TerminalFace& operator=(const TerminalFace&) = delete;
  ~TerminalFace() override;

  // Runs the installation on the default main context until it ends; the
  // manager's result (0 success, 1 failure). Call on the program's first thread.
  std::uint32_t Run();

  static SetupServices TerminalSetupServices();

 private:
  void StateShown(SetupState state) override;
  void Hide() override {}
  void Destroy() override;
  void PostClose() override;
  MessageBoxAnswer AskToQuit(const std::string& text, const std::string& caption) override;
  Prompt& prompt() override;
  std::optional<ProxyLogin> AskProxyCredentials(const std::string& proxy, const std::string& user) override;

  void SetMarquee(bool on) override;
  void SetPosition(std::int32_t value) override;
  void SetRange(std::int32_t minimum, std::int32_t maximum) override;
  void HideBar() override;
  // A line of its own; on a terminal redrawn in place as it counts down.
  void ShowNotice(const std::string& text) override;

  void Write(const std::string& text);
  void EndBarLine();

  SetupDialogRules rules_;
  const bool in_place_;  // stderr is a terminal: the bar is redrawn on its line
  ScopedMainLoop loop_;
  guint close_source_ = 0;
  bool ended_ = false;
  std::uint32_t result_ = 0;
  std::int32_t minimum_ = 0;
  std::int32_t maximum_ = 0;
  int shown_ = -1;  // the bar's last shown step: cells in place, tens of percent otherwise
  bool bar_line_open_ = false;
  bool notice_shown_ = false;
};

}  // namespace parlevox
