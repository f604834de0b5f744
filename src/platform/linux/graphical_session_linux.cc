#include "platform/graphical_session.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <thread>

namespace parlevox {
namespace {

constexpr char kProgramClass[] = "ParlevoxSetup";

struct Session {
  bool available = false;
  std::thread::id owner;
};

bool VariableSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

Session OpenSession() {
  Session session;
  session.owner = std::this_thread::get_id();
  if (!VariableSet("DISPLAY") && !VariableSet("WAYLAND_DISPLAY")) return session;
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

}  // namespace

bool GraphicalSessionAvailable() {
  static const Session session = OpenSession();
  return session.available && std::this_thread::get_id() == session.owner;
}

}  // namespace parlevox
