#include "platform/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <optional>

#include "base/logging.h"
#include "platform/graphical_session.h"
#include "platform/terminal_question.h"

namespace parlevox {
namespace {

const char* AnswerName(MessageBoxAnswer answer) {
  switch (answer) {
    case MessageBoxAnswer::kOk:
      return "OK";
    case MessageBoxAnswer::kYes:
      return "Yes";
    case MessageBoxAnswer::kNo:
      return "No";
  }
  return "?";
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

MessageBoxAnswer RunDialog(GtkWindow* owner, const std::string& text, const std::string& details,
                           const std::string& caption, MessageBoxIcon icon, MessageBoxButtons buttons) {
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

class SystemMessageBox final : public Prompt {
 public:
  explicit SystemMessageBox(GtkWindow* owner) : owner_(owner) {}

  MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxIcon icon,
                        MessageBoxButtons buttons) override {
    return ShowWithDetails(text, {}, caption, icon, buttons);
  }

  MessageBoxAnswer ShowWithDetails(const std::string& text, const std::string& details, const std::string& caption,
                                   MessageBoxIcon icon, MessageBoxButtons buttons) override {
    if (GraphicalSessionAvailable()) return RunDialog(owner_, text, details, caption, icon, buttons);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (!details.empty()) std::fprintf(stderr, "%s\n", details.c_str());
    std::fflush(stderr);
    const std::string logged = details.empty() ? text : text + "] details [" + details;
    if (const std::optional<MessageBoxAnswer> answer = AskOnTerminal(buttons)) {
      LogLine("MessageBox: no display, terminal answer [%s] caption [%s] text [%s]", AnswerName(*answer),
              caption.c_str(), logged.c_str());
      return *answer;
    }
    const MessageBoxAnswer answer = DefaultAnswer(buttons);
    LogLine("MessageBox: no display, default answer [%s] caption [%s] text [%s]", AnswerName(answer), caption.c_str(),
            logged.c_str());
    return answer;
  }

 private:
  GtkWindow* const owner_;
};

}  // namespace

Prompt& SystemPrompt() {
  static SystemMessageBox prompt(nullptr);
  return prompt;
}

std::unique_ptr<Prompt> OwnedPrompt(void* owner_window) {
  return std::make_unique<SystemMessageBox>(static_cast<GtkWindow*>(owner_window));
}

}  // namespace parlevox
