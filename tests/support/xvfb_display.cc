/*
 * Runs a private Xvfb server as a child process, then inspects and drives the windows that
 * programs show on it. The constructor forks the server, learns its display number through a pipe
 * and opens an Xlib connection that most queries share. Property lookups, key presses and the like
 * that need xprop or xdotool run as separate processes, with name_ as their DISPLAY. Startup
 * messages must be subscribed to before the program under test starts; StartupMessages then
 * collects them from the connection's event queue. The destructor ends the connection and then the
 * server.
 */
#include "support/xvfb_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/process_runner.h"

namespace parlevox::testing {
namespace {

// The display number Xvfb writes to the descriptor given with -displayfd.
std::string ReadDisplayNumber(int fd) {
  // The number may arrive in several reads, so text grows until the newline. A timeout, an error
  // or the end of the pipe stops the loop; with nothing read the result is empty, which the
  // constructor takes as a failed start.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text.find('\n') == std::string::npos) {
    // Recomputed each round, so that several short reads share one limit of 30 seconds.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ready = {fd, POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// A property's items, format 8 or 32 (as longs).
template <typename Item>
std::vector<Item> Property(Display* display, XWindowId window, const char* name, Atom type) {
  Atom actual_type;
  int actual_format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<Item> items;
  // Reads up to 1 << 20 units of four bytes without deleting the property. A missing property,
  // another type or a vanished window gives an empty vector.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, type, &actual_type,
                         &actual_format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands out format 32 items as C longs, eight bytes each on 64-bit Linux, so Item must be
    // long for them and not a 32-bit type.
    const Item* first = reinterpret_cast<const Item*>(data);
    items.assign(first, first + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
  // Plain pipe without close-on-exec, because the write end must stay open in Xvfb across execl.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // Built before the fork, so the child has only system calls left to make.
  const std::string fd_text = std::to_string(pipe_fds[1]);
  server_pid_ = ::fork();
  if (server_pid_ < 0) throw std::runtime_error("fork failed");
  // execl returns only on failure; _exit then ends the child without running the test program's
  // exit handlers. With -noreset the server keeps its state when its last client disconnects.
  if (server_pid_ == 0) {
    ::close(pipe_fds[0]);
    ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent's write end is closed by now. Otherwise a server that dies early would not end the
  // pipe, and this would wait out the whole limit.
  const std::string number = ReadDisplayNumber(pipe_fds[0]);
  ::close(pipe_fds[0]);
  if (number.empty()) {
    ::kill(server_pid_, SIGKILL);
    ::waitpid(server_pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  // The windows looked at belong to other processes and may go at any moment:
  // a request about one that is gone fails (and its call returns 0) instead
  // of Xlib's default handler ending the test program.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  connection_ = XOpenDisplay(name_.c_str());
  if (connection_ == nullptr) throw std::runtime_error("cannot open " + name_);
}

XvfbDisplay::~XvfbDisplay() {
  // Closed while the server still runs, since XCloseDisplay talks to it and Xlib ends the process
  // when the connection is broken.
  if (connection_ != nullptr) XCloseDisplay(connection_);
  ::kill(server_pid_, SIGTERM);
  ::waitpid(server_pid_, nullptr, 0);
}

std::vector<XWindowId> XvfbDisplay::MappedWindows(const std::string& title) {
  std::vector<XWindowId> found;
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  XSync(connection_, False);
  // Lists direct children of the root only, so a window that a window manager has put inside a
  // frame is not found.
  if (!XQueryTree(connection_, DefaultRootWindow(connection_), &root_return, &parent_return, &children, &count)) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    const std::vector<char> name =
        Property<char>(connection_, children[i], "_NET_WM_NAME", XInternAtom(connection_, "UTF8_STRING", False));
    // The whole title must match. A window without a UTF-8 _NET_WM_NAME counts as having an empty
    // one.
    if (std::string(name.begin(), name.end()) == title) found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

WindowGeometry XvfbDisplay::Geometry(XWindowId window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(connection_, window, &attributes)) return {};
  return {attributes.x, attributes.y, attributes.width, attributes.height};
}

bool XvfbDisplay::IsTransient(XWindowId window) {
  Window owner = 0;
  return XGetTransientForHint(connection_, window, &owner) && owner != 0;
}

std::optional<unsigned long> XvfbDisplay::MotifFunctions(XWindowId window) {
  const std::vector<long> hints =
      Property<long>(connection_, window, "_MOTIF_WM_HINTS", XInternAtom(connection_, "_MOTIF_WM_HINTS", False));
  constexpr long kFunctionsGiven = 1;
  // The first item holds flags, the second the functions. Items starting 3, 44 give 44, while a
  // first item of 2 lacks the bit and gives nullopt, which differs from functions given as 0.
  if (hints.size() < 2 || (hints[0] & kFunctionsGiven) == 0) return std::nullopt;
  return static_cast<unsigned long>(hints[1]);
}

std::vector<std::pair<int, int>> XvfbDisplay::IconSizes(XWindowId window) {
  const std::vector<long> data = Property<long>(connection_, window, "_NET_WM_ICON", XA_CARDINAL);
  std::vector<std::pair<int, int>> sizes;
  // Each icon is a width, a height and width * height pixels. For 16x16 followed by 32x32, at goes
  // from 0 to 258 and then to 1284, the end of the data.
  for (std::size_t at = 0; at + 2 <= data.size();) {
    const long width = data[at], height = data[at + 1];
    sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    at += 2 + static_cast<std::size_t>(width * height);
  }
  return sizes;
}

std::string XvfbDisplay::Xprop(XWindowId window, const std::vector<std::string>& properties) {
  ProcessOptions options;
  options.environment["DISPLAY"] = name_;
  options.environment["LC_ALL"] = "C.UTF-8";  // titles in every language, not escaped
  options.timeout_seconds = 30;
  std::vector<std::string> argv = {"/usr/bin/xprop", "-id", std::to_string(window)};
  argv.insert(argv.end(), properties.begin(), properties.end());
  const ProcessResult result = RunProcess(argv, options);
  if (result.exit_code != 0) throw std::runtime_error("xprop failed: " + result.err);
  return result.out;
}

void XvfbDisplay::SetResources(const std::string& resources) {
  // Xlib reads this property when a client opens the display, so set it before starting the
  // program that should see it.
  XChangeProperty(connection_, DefaultRootWindow(connection_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(connection_, False);
}

void XvfbDisplay::ListenForStartupMessages() {
  // The messages go to the root window with the property-change mask.
  XSelectInput(connection_, DefaultRootWindow(connection_), PropertyChangeMask);
  // Returns once the server has handled the selection; messages sent before that are not delivered
  // here.
  XSync(connection_, False);
}

std::vector<std::string> XvfbDisplay::StartupMessages() {
  const Atom begin = XInternAtom(connection_, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(connection_, "_NET_STARTUP_INFO", False);
  XSync(connection_, False);
  // Takes only events already queued and never waits. An unfinished message stays in
  // startup_message_ for the next call, and the result holds all messages since listening began.
  while (XPending(connection_) > 0) {
    XEvent event;
    XNextEvent(connection_, &event);
    if (event.type != ClientMessage || event.xclient.format != 8) continue;
    if (event.xclient.message_type == begin) {
      startup_message_.clear();
    } else if (event.xclient.message_type != more) {
      continue;
    }
    // Twenty bytes a piece; the message ends with its zero byte.
    const char* piece = event.xclient.data.b;
    const std::size_t length = strnlen(piece, 20);
    startup_message_.append(piece, length);
    // A message of 45 bytes comes as 20, 20 and 5. One of exactly 40 needs a third piece that
    // starts with the zero byte, which adds nothing but ends it.
    if (length < 20) startup_messages_.push_back(std::exchange(startup_message_, std::string()));
  }
  return startup_messages_;
}

// Asks as a window manager's close button does; the program decides what to do, so the window may
// still be there on return.
void XvfbDisplay::RequestClose(XWindowId window) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  XSendEvent(connection_, window, False, NoEventMask, &event);
  XSync(connection_, False);
}

void XvfbDisplay::PressKey(XWindowId window, const std::string& key) {
  // Keys go to the focused window, so --sync waits until the focus has really moved.
  Xdotool({"windowfocus", "--sync", std::to_string(window)});
  TypeKey(key);
}

void XvfbDisplay::TypeKey(const std::string& key) { Xdotool({"key", "--clearmodifiers", key}); }

void XvfbDisplay::Xdotool(const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.environment["DISPLAY"] = name_;
  options.timeout_seconds = 30;
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = RunProcess(argv, options);
  if (result.exit_code != 0) throw std::runtime_error("xdotool failed: " + result.err);
}

// The caller owns the returned surface. When the image cannot be fetched, it is a blank one of the
// screen's size.
cairo_surface_t* XvfbDisplay::Screenshot() {
  const Window root = DefaultRootWindow(connection_);
  XWindowAttributes attributes;
  XGetWindowAttributes(connection_, root, &attributes);
  XImage* image = XGetImage(connection_, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
  if (image == nullptr) return shot;
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
  cairo_surface_flush(shot);
  unsigned char* pixels = cairo_image_surface_get_data(shot);
  const int stride = cairo_image_surface_get_stride(shot);
  for (int y = 0; y < attributes.height; ++y) {
    // The stride counts bytes and may exceed the visible width, so it is added before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
    for (int x = 0; x < attributes.width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  }
  cairo_surface_mark_dirty(shot);
  XDestroyImage(image);
  return shot;
}

// Tests the condition first and every 50 ms after that; a zero timeout still gives it one try.
bool XvfbDisplay::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace parlevox::testing
