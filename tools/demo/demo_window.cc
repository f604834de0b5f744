#include "demo/demo_window.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace parlevox::demo {

void ShowStatusWindow(const std::string& message) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return;
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zelvan Parlevox");
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 120);
  gtk_container_set_border_width(GTK_CONTAINER(window), 16);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(message.c_str()), TRUE, TRUE, 0);
  GtkWidget* close = gtk_button_new_with_label("Close");
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}

}  // namespace parlevox::demo
