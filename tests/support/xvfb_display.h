// A private X display for tests: an Xvfb server on a free display number,
// with no window manager, and what a test needs to look at and drive the
// windows on it (keys go through xdotool, as a user's would).
//
//   XvfbDisplay display;                       // DISPLAY=display.name()
//   const auto windows = display.MappedWindows("Zelvan.Parlevox installation wizard");
//   display.PressKey(windows.at(0), "Escape");
//   display.SaveScreenshot(path);
#pragma once

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace parlevox::testing {

using XWindowId = unsigned long;

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class XvfbDisplay {
 public:
  // Starts Xvfb with one 1280 by 800 screen; throws std::runtime_error when it cannot.
  XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay();

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

  // The mapped top-level windows whose title (_NET_WM_NAME) is title, oldest first.
  std::vector<XWindowId> MappedWindows(const std::string& title);
  WindowGeometry Geometry(XWindowId window);
  // Whether the window is transient for another (a dialog over it).
  bool IsTransient(XWindowId window);
  // The functions the window offers its window manager (_MOTIF_WM_HINTS), when it says.
  std::optional<unsigned long> MotifFunctions(XWindowId window);
  // The window's icons (_NET_WM_ICON) as width by height pairs.
  std::vector<std::pair<int, int>> IconSizes(XWindowId window);
  // What xprop prints for the window's properties (the given names only).
  std::string Xprop(XWindowId window, const std::vector<std::string>& properties);

  // The X resources the programs started later read (RESOURCE_MANAGER, as
  // xrdb sets it), such as "Xft.dpi:\t144\n".
  void SetResources(const std::string& resources);
  // From now on, collects the startup-notification messages that programs
  // send to the screen (_NET_STARTUP_INFO).
  void ListenForStartupMessages();
  // The messages collected so far ("remove: ID=...").
  std::vector<std::string> StartupMessages();

  // A window manager's close request (WM_DELETE_WINDOW), as the close button sends it.
  void RequestClose(XWindowId window);
  // Gives the window the keyboard focus and types key (an xdotool key name) through xdotool.
  void PressKey(XWindowId window, const std::string& key);
  // Types key into whichever window has the keyboard focus, as a user would.
  void TypeKey(const std::string& key);

  // The whole screen, as an RGB24 image; the caller destroys it.
  cairo_surface_t* Screenshot();

  // Polls condition every 50 ms until it holds; false when the time ran out first.
  static bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

 private:
  // Runs xdotool with the arguments on this display; throws when it fails.
  void Xdotool(const std::vector<std::string>& arguments);

  int server_pid_ = -1;
  std::string name_;
  Display* connection_ = nullptr;
  std::string startup_message_;  // the message being received in pieces
  std::vector<std::string> startup_messages_;
};

}  // namespace parlevox::testing
