// Shows one message box through SystemPrompt() and answers it the way a user
// would, then prints what it saw and the answer.
//   prompt_probe <ok|yesno|yesno-no> <return|escape|click-yes|click-no|end-owner|none>
//                <error|warning|question|info> [log base path]
// With a display the dialog is found among the toplevel windows, its title,
// text and type are printed, and the action is sent as a real key press or
// button click. A dialog still open after 20 seconds is closed ("timeout").
// With end-owner the box is owned by a window of the probe (OwnedPrompt),
// and that window is destroyed while the box is open.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/logging.h"
#include "log/log_file.h"
#include "platform/graphical_session.h"
#include "platform/message_box.h"

namespace {

struct Driver {
  std::string action;
  GtkWidget* owner = nullptr;
  int ticks = 0;
  bool acted = false;
};

GtkWidget* FindDialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_mapped(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

void Describe(GtkWidget* dialog) {
  gchar* text = nullptr;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
  std::printf("title=%s\ntext=%s\ntype=%d\n", gtk_window_get_title(GTK_WINDOW(dialog)), text ? text : "",
              static_cast<int>(type));
  g_free(text);
}

// A key press and release delivered through GTK's own event dispatch, as the
// display server would deliver them to the focused dialog.
void SendKey(GtkWidget* dialog, guint keyval) {
  GdkWindow* window = gtk_widget_get_window(dialog);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  event->type = GDK_KEY_RELEASE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void Act(GtkWidget* dialog, Driver& driver) {
  const std::string& action = driver.action;
  if (action == "end-owner") {
    gtk_widget_destroy(driver.owner);
    driver.owner = nullptr;
  } else if (action == "return") {
    SendKey(dialog, GDK_KEY_Return);
  } else if (action == "escape") {
    SendKey(dialog, GDK_KEY_Escape);
  } else if (action == "click-yes" || action == "click-no") {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog),
                                                           action == "click-yes" ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
    if (button != nullptr) gtk_button_clicked(GTK_BUTTON(button));
  }
}

gboolean Tick(gpointer data) {
  auto* driver = static_cast<Driver*>(data);
  GtkWidget* dialog = FindDialog();
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  ++driver->ticks;
  // Give the window manager-less server a moment to map and focus the window.
  if (!driver->acted && driver->ticks == 3) {
    Describe(dialog);
    std::fflush(stdout);
    Act(dialog, *driver);
    driver->acted = true;
  }
  if (driver->ticks > 200) {
    std::printf("timeout\n");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

const char* AnswerName(parlevox::MessageBoxAnswer answer) {
  switch (answer) {
    case parlevox::MessageBoxAnswer::kOk:
      return "ok";
    case parlevox::MessageBoxAnswer::kYes:
      return "yes";
    case parlevox::MessageBoxAnswer::kNo:
      return "no";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string kind = argv[1];
  const std::string icon_name = argv[3];
  if (argc > 4) parlevox::SetMainLogger(std::make_shared<parlevox::Logger>(argv[4]));
  const parlevox::MessageBoxIcon icon = icon_name == "error"      ? parlevox::MessageBoxIcon::kError
                                        : icon_name == "warning"  ? parlevox::MessageBoxIcon::kWarning
                                        : icon_name == "question" ? parlevox::MessageBoxIcon::kQuestion
                                                                  : parlevox::MessageBoxIcon::kInformation;
  const parlevox::MessageBoxButtons buttons = kind == "ok"      ? parlevox::MessageBoxButtons::kOk
                                              : kind == "yesno" ? parlevox::MessageBoxButtons::kYesNo
                                                                : parlevox::MessageBoxButtons::kYesNoDefaultNo;
  Driver driver{argv[2]};
  std::unique_ptr<parlevox::Prompt> owned;
  if (driver.action == "end-owner" && parlevox::GraphicalSessionAvailable()) {
    driver.owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(driver.owner);
    owned = parlevox::OwnedPrompt(driver.owner);
  }
  g_timeout_add(100, Tick, &driver);
  parlevox::Prompt& prompt = owned ? *owned : parlevox::SystemPrompt();
  const parlevox::MessageBoxAnswer answer = prompt.Show("Probe text\nsecond line", "Probe caption", icon, buttons);
  std::printf("answer=%s\n", AnswerName(answer));
  parlevox::FlushLog();
  return 0;
}
