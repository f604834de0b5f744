// The wizard's question for a proxy's credentials: a small modal dialog over
// the window with a user name and a hidden password, for this run only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "network/proxy_login.h"

namespace parlevox {

// Shows the dialog over owner (may be null), the user name filled in with
// user, and waits for the answer: the name and password on OK (or Enter),
// nullopt on Cancel, Escape, closing it, an empty name, or the owner's end.
std::optional<ProxyLogin> AskProxyLoginInDialog(GtkWindow* owner, const std::string& proxy, const std::string& user);

}  // namespace parlevox
