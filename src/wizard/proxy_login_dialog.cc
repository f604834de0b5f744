/*
 * Builds a modal GTK dialog from localized texts, waits for the answer in the nested main loop of
 * gtk_dialog_run and turns it into an optional login. Other events go on being handled during that
 * wait, so the dialog may be gone when it returns. A flag set by the dialog's destroy signal
 * therefore guards the later accesses to its widgets.
 */
#include "wizard/proxy_login_dialog.h"

#include "system/localized_text.h"

namespace parlevox {
namespace {

constexpr int kTitleText = 81;
constexpr int kQuestionText = 82;
constexpr int kUserText = 83;
constexpr int kPasswordText = 84;

// A label that names its entry, for the keyboard (its mnemonic) and for assistive technology.
GtkWidget* AddRow(GtkGrid* grid, int row, const std::string& label_text, GtkWidget* entry) {
  GtkWidget* label = gtk_label_new(label_text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  gtk_widget_set_hexpand(entry, TRUE);
  // Lets Enter in either entry trigger the dialog's default response, which has to be set on the
  // dialog as well.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_grid_attach(grid, label, 0, row, 1, 1);
  gtk_grid_attach(grid, entry, 1, row, 1, 1);
  atk_object_set_name(gtk_widget_get_accessible(entry), label_text.c_str());
  return entry;
}

}  // namespace

std::optional<ProxyLogin> AskProxyLoginInDialog(GtkWindow* owner, const std::string& proxy, const std::string& user) {
  const std::string title = LocalizedText(kTitleText);
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  // GTK's own button labels, as its message boxes have them.
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons(title.c_str(), owner, flags, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
                                  g_dgettext("gtk30", "_OK"), GTK_RESPONSE_OK, nullptr);
  // The owner may end while the dialog runs and take it along (see message_box_linux.cc).
  g_autoptr(GtkWidget) held = GTK_WIDGET(g_object_ref(dialog));
  // The extra reference keeps the dialog object valid, but its child widgets may still go when it
  // is destroyed. The entries are therefore read or changed only while this flag is false.
  bool destroyed = false;
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  atk_object_set_name(gtk_widget_get_accessible(dialog), title.c_str());

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  GtkWidget* question = gtk_label_new(FillPlaceholders(LocalizedText(kQuestionText), {proxy}).c_str());
  gtk_label_set_xalign(GTK_LABEL(question), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(question), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(question), 50);
  // The question spans both columns of row 0, and the label and entry pairs follow in rows 1 and
  // 2.
  gtk_grid_attach(GTK_GRID(grid), question, 0, 0, 2, 1);
  GtkWidget* user_entry = AddRow(GTK_GRID(grid), 1, LocalizedText(kUserText), gtk_entry_new());
  GtkWidget* password_entry = AddRow(GTK_GRID(grid), 2, LocalizedText(kPasswordText), gtk_entry_new());
  gtk_entry_set_text(GTK_ENTRY(user_entry), user.c_str());
  gtk_entry_set_visibility(GTK_ENTRY(password_entry), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(password_entry), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
  gtk_widget_show_all(dialog);
  // With a known name only the password is left to type, so the focus starts there; with an empty
  // user it starts in the name entry.
  gtk_widget_grab_focus(user.empty() ? user_entry : password_entry);
  gtk_window_present(GTK_WINDOW(dialog));

  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::optional<ProxyLogin> login;
  if (!destroyed && response == GTK_RESPONSE_OK) {
    login = ProxyLogin{gtk_entry_get_text(GTK_ENTRY(user_entry)), gtk_entry_get_text(GTK_ENTRY(password_entry))};
    // A password without a user name counts as no answer, the same as Cancel.
    if (login->user.empty()) login.reset();
  }
  if (!destroyed) {
    // Comes after the login has been read, since it empties the entry that the password was taken
    // from.
    gtk_entry_set_text(GTK_ENTRY(password_entry), "");
    gtk_widget_destroy(dialog);
  }
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return login;
}

}  // namespace parlevox
