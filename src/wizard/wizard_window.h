// What the wizard's rules do to the face that shows an installation: the
// GTK window, or the terminal face when no display can be opened.
#pragma once

#include <optional>
#include <string>

#include "installation/setup_types.h"
#include "network/proxy_login.h"
#include "platform/message_box.h"

namespace parlevox {

class WizardWindow {
 public:
  virtual ~WizardWindow() = default;

  // A new stage: the window refuses to be closed while Installing.
  virtual void StateShown(SetupState state) = 0;
  // Enter: out of sight while the installation goes on.
  virtual void Hide() = 0;
  // Ends the window now; its end runs SetupDialogRules::End.
  virtual void Destroy() = 0;
  // Ends the window from the main loop once the current handler has returned.
  virtual void PostClose() = 0;
  // The close question (Yes and No, No the default); kYes to quit.
  virtual MessageBoxAnswer AskToQuit(const std::string& text, const std::string& caption) = 0;
  // Message boxes owned by the window.
  virtual Prompt& prompt() = 0;
  // Asks for the user name and password the proxy wants, offering user;
  // nullopt when the user declines or nobody can be asked.
  virtual std::optional<ProxyLogin> AskProxyCredentials(const std::string& proxy, const std::string& user) = 0;
};

}  // namespace parlevox
