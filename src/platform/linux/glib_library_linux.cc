// ParlevoxSetup loads GLib when it first needs it (the terminal face's main
// loop, the desktop's proxy settings), not at start: a silent installation on
// a machine without GLib must still run. Each function below goes to the
// loaded library, the same one that the window module's GTK brings along.
// Programs that link GLib itself do not link this file.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/logging.h"
#include "platform/shared_library.h"

namespace parlevox {
namespace {

constexpr char kLibraryName[] = "libglib-2.0.so.0";

struct GlibFunctions {
#define PARLEVOX_GLIB_FUNCTION(name) decltype(&::name) name = nullptr;
#include "platform/linux/glib_functions.def"
#undef PARLEVOX_GLIB_FUNCTION
};

// Nothing can go on without the main loop that was asked for: the run ends
// with the reason in the log and on stderr.
[[noreturn]] void EndWithoutGlib(const std::string& reason) {
  LogLine("GLib: cannot be loaded [%s]", reason.c_str());
  std::fprintf(stderr, "ParlevoxSetup: GLib cannot be loaded (%s); run with -silent to install without it\n",
               reason.c_str());
  std::exit(1);
}

const GlibFunctions& Glib() {
  static GlibFunctions functions;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = LoadSharedLibrary(kLibraryName, &failure);
    if (library == nullptr) return;
#define PARLEVOX_GLIB_FUNCTION(name)                                                         \
  functions.name = reinterpret_cast<decltype(&::name)>(SharedLibrarySymbol(library, #name)); \
  if (functions.name == nullptr && failure.empty()) failure = std::string(kLibraryName) + " has no " #name;
#include "platform/linux/glib_functions.def"
#undef PARLEVOX_GLIB_FUNCTION
  });
  if (!failure.empty()) EndWithoutGlib(failure);
  return functions;
}

}  // namespace
}  // namespace parlevox

using parlevox::Glib;

extern "C" {

void g_error_free(GError* error) { Glib().g_error_free(error); }
guint g_idle_add(GSourceFunc function, gpointer data) { return Glib().g_idle_add(function, data); }
GSource* g_idle_source_new() { return Glib().g_idle_source_new(); }
GMainContext* g_main_context_default() { return Glib().g_main_context_default(); }
GMainLoop* g_main_loop_new(GMainContext* context, gboolean is_running) {
  return Glib().g_main_loop_new(context, is_running);
}
void g_main_loop_quit(GMainLoop* loop) { Glib().g_main_loop_quit(loop); }
void g_main_loop_run(GMainLoop* loop) { Glib().g_main_loop_run(loop); }
void g_main_loop_unref(GMainLoop* loop) { Glib().g_main_loop_unref(loop); }
guint g_source_attach(GSource* source, GMainContext* context) { return Glib().g_source_attach(source, context); }
void g_source_destroy(GSource* source) { Glib().g_source_destroy(source); }
gboolean g_source_remove(guint id) { return Glib().g_source_remove(id); }
void g_source_set_callback(GSource* source, GSourceFunc function, gpointer data, GDestroyNotify notify) {
  Glib().g_source_set_callback(source, function, data, notify);
}
void g_source_set_priority(GSource* source, gint priority) { Glib().g_source_set_priority(source, priority); }
void g_source_unref(GSource* source) { Glib().g_source_unref(source); }
void g_strfreev(gchar** strings) { Glib().g_strfreev(strings); }
GSource* g_timeout_source_new_seconds(guint interval) { return Glib().g_timeout_source_new_seconds(interval); }
guint g_unix_signal_add(gint signal, GSourceFunc handler, gpointer data) {
  return Glib().g_unix_signal_add(signal, handler, data);
}

}  // extern "C"
