/*
 * Connects a GTK window to the installation rules: key presses and close requests go to rules_,
 * which calls back through the WizardWindow overrides to hide, destroy or ask. Run creates the
 * window, starts the rules and blocks in the main loop. However the window is destroyed, its
 * destroy signal ends in OnDestroyed, which collects the result and quits that loop. A static
 * initializer at the end registers this window as the wizard's face.
 */
#include "wizard/setup_dialog.h"

#include <string>

#include "system/localized_text.h"
#include "wizard/proxy_login_dialog.h"
#include "wizard/window_face.h"
#include "wizard/wizard_artwork.h"

namespace parlevox {
namespace {

constexpr int kWizardCaptionText = 15;
constexpr int kDownloadingText = 30;
constexpr int kExtractingText = 31;
constexpr int kInstallingText = 32;
constexpr int kInstalledText = 33;
constexpr int kWindowDescriptionText = 34;
constexpr char kWindowStyle[] = "window { background-color: rgb(27, 19, 35); }";
constexpr double kDefaultPixelsPerInch = 96.0;

GdkMonitor* WindowMonitor(GdkDisplay* display) {
  // The window starts at 0,0: its monitor is the primary one, or the one there.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor != nullptr ? monitor : gdk_display_get_monitor_at_point(display, 0, 0);
}

// The centre of the work area, kept inside it.
int Centred(int start, int length, int size) {
  // For a start of 0, a length of 1920 and a size of 500 this gives 960 - 250 = 710.
  int position = (start + start + length) / 2 - size / 2;
  if (position + size > start + length) position = start + length - size;
  // Checked last, so a window larger than the area starts at its left or top edge: start 100,
  // length 300 and size 500 give 0, then -100, then 100.
  if (position < start) position = start;
  return position;
}

// Every size, for the desktop to take the one it draws at; the boxes shown
// over the window carry the same icon.
void SetIcons(GtkWindow* window) {
  // The list drops its references on return, while GTK holds its own to the icons it was given. A
  // size that cannot be loaded is left out.
  g_autolist(GdkPixbuf) icons = nullptr;
  for (int size : kIconSizes) {
    if (GdkPixbuf* icon = LoadIcon(size)) icons = g_list_append(icons, icon);
  }
  gtk_window_set_icon_list(window, icons);
  gtk_window_set_default_icon_list(icons);
}

// What assistive technology calls the window and its bar: what is happening.
std::string WhatIsHappening(SetupState state) {
  switch (state) {
    case SetupState::kDownloading:
      return LocalizedText(kDownloadingText);
    case SetupState::kExtracting:
      return LocalizedText(kExtractingText);
    case SetupState::kInstalling:
      return LocalizedText(kInstallingText);
    case SetupState::kFinished:
      return LocalizedText(kInstalledText);
    case SetupState::kNone:
      break;
  }
  return LocalizedText(kWizardCaptionText);
}

void SetBackground(GtkWidget* window) {
  g_autoptr(GtkCssProvider) style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kWindowStyle, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

SetupDialog::SetupDialog(const SetupParameters& parameters, SetupServices services)
    : rules_(parameters, *this, page_, std::move(services)) {}

SetupDialog::~SetupDialog() {
  // The pending idle call holds a pointer to this object, so it must go first. Destroying the
  // window then runs OnDestroyed while the members are still alive. The last End covers a dialog
  // whose window was never created and otherwise just returns the stored result.
  if (close_source_ != 0) g_source_remove(close_source_);
  if (window_ != nullptr) gtk_widget_destroy(window_);
  rules_.End();
}

std::uint32_t SetupDialog::Run() {
  CreateWindow();
  // The loop exists before the rules start, so OnDestroyed has something to quit. If the start
  // fails, the close is only posted: it runs once the loop turns, and Run returns 1.
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  rules_.Start(g_main_context_default());
  gtk_window_present(GTK_WINDOW(window_));
  g_main_loop_run(loop_.get());
  loop_.reset();
  return result_;
}

void SetupDialog::CreateWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, LocalizedText(kWizardCaptionText).c_str());
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  SetIcons(window);
  SetBackground(window_);

  GdkMonitor* monitor = WindowMonitor(gtk_widget_get_display(window_));
  double pixels_per_inch = gdk_screen_get_resolution(gtk_widget_get_screen(window_));
  // GDK reports -1 when no resolution has been set.
  if (pixels_per_inch <= 0) pixels_per_inch = kDefaultPixelsPerInch;
  // Has to come before CentreOnWorkArea, which reads the page's width and height.
  page_.Create(UiLanguage(), pixels_per_inch, monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1, &view_);
  gtk_container_add(GTK_CONTAINER(window_), view_.Create());
  atk_object_set_description(gtk_widget_get_accessible(window_), LocalizedText(kWindowDescriptionText).c_str());
  ShowWhatIsHappening(SetupState::kNone);
  CentreOnWorkArea();

  g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer data) {
                     return static_cast<gboolean>(static_cast<SetupDialog*>(data)->OnKey(*key));
                   }),
                   this);
  // The close button, the window menu's Close and Alt+F4 all come as a delete request.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<SetupDialog*>(data)->rules_.Close();
                     // TRUE keeps GTK from destroying the window itself; whether it closes is up
                     // to the rules.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<SetupDialog*>(data)->OnDestroyed(); }),
                   this);
  // Realizing creates the GdkWindow that ApplyWindowFunctions needs, so the decorations and
  // functions are set before the window is first shown.
  gtk_widget_realize(window_);
  ApplyWindowFunctions();
  gtk_widget_show_all(window_);
  prompt_ = OwnedPrompt(window_);
}

// Move and close only: no minimize or maximize, and no close while refused.
void SetupDialog::ApplyWindowFunctions() {
  GdkWindow* window = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
  if (window == nullptr) return;
  gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
  gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | (close_allowed_ ? GDK_FUNC_CLOSE : 0)));
}

void SetupDialog::CentreOnWorkArea() {
  GdkMonitor* monitor = WindowMonitor(gtk_widget_get_display(window_));
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(GTK_WINDOW(window_), Centred(area.x, area.width, page_.width()),
                  Centred(area.y, area.height, page_.height()));
}

bool SetupDialog::OnKey(const GdkEventKey& key) {
  switch (key.keyval) {
    case GDK_KEY_Escape:
      rules_.Close();
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Return only hides the window. The main loop and the installation go on, and the window's
      // later destruction still ends Run.
      rules_.Hide();
      return true;
    default:
      return false;
  }
}

void SetupDialog::OnDestroyed() {
  // Cleared first, because End can block until the worker is done, and the methods that check
  // window_ must not touch the dying widget. The loop is quit only after the result is stored, as
  // Run returns it straight afterwards.
  window_ = nullptr;
  result_ = rules_.End();
  if (loop_) g_main_loop_quit(loop_.get());
}

void SetupDialog::StateShown(SetupState state) {
  close_allowed_ = state != SetupState::kInstalling;
  ApplyWindowFunctions();
  ShowWhatIsHappening(state);
}

void SetupDialog::ShowWhatIsHappening(SetupState state) {
  if (window_ == nullptr) return;
  const std::string text = WhatIsHappening(state);
  atk_object_set_name(gtk_widget_get_accessible(window_), text.c_str());
  view_.NameBar(text);
}

void SetupDialog::Hide() {
  if (window_ != nullptr) gtk_widget_hide(window_);
}

void SetupDialog::Destroy() {
  // The destroy signal is emitted inside this call, so OnDestroyed, and with it the wait for the
  // worker, has finished when it returns.
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void SetupDialog::PostClose() {
  // One pending close is enough. Going through an idle source lets the event handler that asked
  // for the close return before the window and the rules end.
  if (close_source_ != 0) return;
  close_source_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* dialog = static_cast<SetupDialog*>(data);
        // Cleared before the source is removed by the return value, so the destructor does not try
        // to remove it again.
        dialog->close_source_ = 0;
        dialog->Destroy();
        return G_SOURCE_REMOVE;
      },
      this);
}

MessageBoxAnswer SetupDialog::AskToQuit(const std::string& text, const std::string& caption) {
  return prompt_->Show(text, caption, MessageBoxIcon::kWarning, MessageBoxButtons::kYesNoDefaultNo);
}

std::optional<ProxyLogin> SetupDialog::AskProxyCredentials(const std::string& proxy, const std::string& user) {
  return AskProxyLoginInDialog(window_ != nullptr ? GTK_WINDOW(window_) : nullptr, proxy, user);
}

namespace {

// Runs as a dynamic initializer when this code is loaded. The dialog lives on the stack of the
// registered function for the whole installation.
const bool window_face_registered = [] {
  RegisterWindowFace([](const SetupParameters& parameters) {
    SetupDialog dialog(parameters);
    return dialog.Run();
  });
  return true;
}();

}  // namespace
}  // namespace parlevox
