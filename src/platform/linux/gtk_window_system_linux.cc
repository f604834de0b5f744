// The window system's part of the program, which links GTK: it opens the
// display and shows message boxes, and registers itself as it loads.
#include <gtk/gtk.h>

#include <clocale>
#include <thread>

#include "platform/window_system.h"

namespace parlevox {
namespace {

constexpr char kProgramClass[] = "ParlevoxSetup";

struct Session {
  bool available = false;
  std::thread::id owner;
};

Session OpenSession() {
  Session session;
  session.owner = std::this_thread::get_id();
  // GTK would switch the whole process to the user's locale, which changes
  // how numbers are printed and parsed in logs and protocols.
  if (gdk_display_get_default() == nullptr) {
    gtk_disable_setlocale();
    std::setlocale(LC_MESSAGES, "");
    // The desktop groups the windows by their class (WM_CLASS), whatever
    // name the downloaded file was given.
    g_set_prgname(kProgramClass);
  }
  session.available = gtk_init_check(nullptr, nullptr) != FALSE;
  // Set once the display is open: a failed opening forgets it.
  if (session.available) gdk_set_program_class(kProgramClass);
  return session;
}

bool DisplayAvailable() {
  static const Session session = OpenSession();
  return session.available && std::this_thread::get_id() == session.owner;
}

GtkMessageType MessageType(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::kError:
      return GTK_MESSAGE_ERROR;
    case MessageBoxIcon::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageBoxIcon::kQuestion:
      return GTK_MESSAGE_QUESTION;
    case MessageBoxIcon::kInformation:
      return GTK_MESSAGE_INFO;
  }
  return GTK_MESSAGE_OTHER;
}

MessageBoxAnswer AnswerForResponse(gint response, MessageBoxButtons buttons) {
  if (buttons == MessageBoxButtons::kOk) return MessageBoxAnswer::kOk;
  return response == GTK_RESPONSE_YES ? MessageBoxAnswer::kYes : MessageBoxAnswer::kNo;
}

MessageBoxAnswer RunDialog(void* owner_window, const std::string& text, const std::string& details,
                           const std::string& caption, MessageBoxIcon icon, MessageBoxButtons buttons) {
  GtkWindow* const owner = static_cast<GtkWindow*>(owner_window);
  const bool ok_only = buttons == MessageBoxButtons::kOk;
  const auto flags = static_cast<GtkDialogFlags>(owner != nullptr ? GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT
                                                                  : GTK_DIALOG_MODAL);
  GtkWidget* dialog = gtk_message_dialog_new(owner, flags, MessageType(icon),
                                             ok_only ? GTK_BUTTONS_OK : GTK_BUTTONS_YES_NO, "%s", text.c_str());
  // The owner may end while the box is open (an event run by the box's own
  // loop closes it) and take the box with it: the reference keeps the box's
  // memory until the end of this function, the flag says it is gone.
  g_autoptr(GtkWidget) held = GTK_WIDGET(g_object_ref(dialog));
  bool destroyed = false;
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  if (!details.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  // Assistive technology announces the box (an alert) by its caption, not by its kind.
  atk_object_set_name(gtk_widget_get_accessible(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), ok_only ? GTK_RESPONSE_OK
                                                      : buttons == MessageBoxButtons::kYesNoDefaultNo
                                                          ? GTK_RESPONSE_NO
                                                          : GTK_RESPONSE_YES);
  // Shown, then given the keyboard focus (a window not yet shown would only
  // be shown), so that the default button has it and the keyboard answers.
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (!destroyed) gtk_widget_destroy(dialog);
  // Let the window really disappear before the caller goes on.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return AnswerForResponse(response, buttons);
}

const bool gtk_window_system_registered = [] {
  RegisterWindowSystem({&DisplayAvailable, &RunDialog});
  return true;
}();

}  // namespace
}  // namespace parlevox
