/*
 * Shows a status message in a GTK window through function pointers looked up at run time.
 * ShowStatusWindow first checks for a display, then has LoadGtk fill the pointer table, and
 * returns quietly if either is missing. After that it builds the widgets and stays in GTK's main
 * loop until the window is destroyed.
 */
#include "demo/demo_window.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/shared_library.h"

// GTK is loaded when the window is shown, as ParlevoxSetup loads it: the demo
// product then runs on a system without GTK too (it shows no window there).
namespace parlevox::demo {
namespace {

// Each decltype takes the signature from GTK's header without evaluating the name, so the program
// needs no link to the library. A new entry also needs its Bind call in LoadGtk, or its pointer
// stays null.
struct Gtk {
  decltype(&::gtk_init_check) init_check;
  decltype(&::gtk_window_new) window_new;
  decltype(&::gtk_window_set_title) window_set_title;
  decltype(&::gtk_window_set_default_size) window_set_default_size;
  decltype(&::gtk_container_set_border_width) container_set_border_width;
  decltype(&::gtk_box_new) box_new;
  decltype(&::gtk_box_pack_start) box_pack_start;
  decltype(&::gtk_label_new) label_new;
  decltype(&::gtk_button_new_with_label) button_new_with_label;
  decltype(&::g_signal_connect_data) signal_connect_data;
  decltype(&::gtk_widget_destroy) widget_destroy;
  decltype(&::gtk_container_add) container_add;
  decltype(&::gtk_main_quit) main_quit;
  decltype(&::gtk_widget_show_all) widget_show_all;
  decltype(&::gtk_main) main;
};

template <typename Function>
bool Bind(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(SharedLibrarySymbol(library, name));
  return *function != nullptr;
}

// Null when GTK cannot be loaded.
const Gtk* LoadGtk() {
  // Static, so the returned pointer stays valid after the call.
  static Gtk gtk;
  std::string error;
  void* library = LoadSharedLibrary("libgtk-3.so.0", &error);
  if (library == nullptr) return nullptr;
  // The chain stops at the first missing symbol and leaves the later pointers null; the table is
  // therefore handed out only when every symbol was found.
  const bool bound =
      Bind(library, "gtk_init_check", &gtk.init_check) && Bind(library, "gtk_window_new", &gtk.window_new) &&
      Bind(library, "gtk_window_set_title", &gtk.window_set_title) &&
      Bind(library, "gtk_window_set_default_size", &gtk.window_set_default_size) &&
      Bind(library, "gtk_container_set_border_width", &gtk.container_set_border_width) &&
      Bind(library, "gtk_box_new", &gtk.box_new) && Bind(library, "gtk_box_pack_start", &gtk.box_pack_start) &&
      Bind(library, "gtk_label_new", &gtk.label_new) &&
      Bind(library, "gtk_button_new_with_label", &gtk.button_new_with_label) &&
      Bind(library, "g_signal_connect_data", &gtk.signal_connect_data) &&
      Bind(library, "gtk_widget_destroy", &gtk.widget_destroy) &&
      Bind(library, "gtk_container_add", &gtk.container_add) && Bind(library, "gtk_main_quit", &gtk.main_quit) &&
      Bind(library, "gtk_widget_show_all", &gtk.widget_show_all) && Bind(library, "gtk_main", &gtk.main);
  return bound ? &gtk : nullptr;
}

}  // namespace

void ShowStatusWindow(const std::string& message) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return;
  const Gtk* gtk = LoadGtk();
  // gtk_init_check returns false when the display cannot be opened, where gtk_init would end the
  // program.
  if (gtk == nullptr || !gtk->init_check(nullptr, nullptr)) return;
  // GTK's cast macros would call into GObject: the widgets are cast directly.
  GtkWidget* window = gtk->window_new(GTK_WINDOW_TOPLEVEL);
  gtk->window_set_title(reinterpret_cast<GtkWindow*>(window), "Zelvan Parlevox");
  gtk->window_set_default_size(reinterpret_cast<GtkWindow*>(window), 360, 120);
  gtk->container_set_border_width(reinterpret_cast<GtkContainer*>(window), 16);
  GtkWidget* box = gtk->box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk->box_pack_start(reinterpret_cast<GtkBox*>(box), gtk->label_new(message.c_str()), TRUE, TRUE, 0);
  GtkWidget* close = gtk->button_new_with_label("Close");
  // G_CONNECT_SWAPPED passes the window as the first argument, so a click destroys the window and
  // not the button.
  gtk->signal_connect_data(close, "clicked", reinterpret_cast<GCallback>(gtk->widget_destroy), window, nullptr,
                           G_CONNECT_SWAPPED);
  gtk->box_pack_start(reinterpret_cast<GtkBox*>(box), close, FALSE, FALSE, 0);
  gtk->container_add(reinterpret_cast<GtkContainer*>(window), box);
  // Destroying the window ends the main loop, whether it came from the button or the window
  // manager; without this, gtk_main below would not return.
  gtk->signal_connect_data(window, "destroy", reinterpret_cast<GCallback>(gtk->main_quit), nullptr, nullptr,
                           static_cast<GConnectFlags>(0));
  gtk->widget_show_all(window);
  gtk->main();
}

}  // namespace parlevox::demo
