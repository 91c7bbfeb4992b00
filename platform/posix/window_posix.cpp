// window_posix.cpp: the X display through libX11 opened at run time, so the library runs, and
// finds no window, where libX11 or a display is missing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/window.h"

namespace velmor::platform {

namespace {

// The functions of libX11 this file uses. The library stays loaded once opened: a display
// connection's cleanup may still run in it, and the host may use it too.
struct Xlib {
  decltype(&XOpenDisplay) OpenDisplay = nullptr;
  decltype(&XCloseDisplay) CloseDisplay = nullptr;
  decltype(&XDefaultRootWindow) DefaultRoot = nullptr;
  decltype(&XInternAtom) InternAtom = nullptr;
  decltype(&XQueryTree) QueryTree = nullptr;
  decltype(&XGetWindowProperty) GetWindowProperty = nullptr;
  decltype(&XFree) Free = nullptr;
  decltype(&XMapRaised) MapRaised = nullptr;
  decltype(&XSendEvent) SendEvent = nullptr;
  decltype(&XSync) Sync = nullptr;
  decltype(&XSetErrorHandler) SetErrorHandler = nullptr;
};

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const Xlib* LoadXlib() {
  static const std::unique_ptr<Xlib> loaded = []() -> std::unique_ptr<Xlib> {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = dlopen("libX11.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto x = std::make_unique<Xlib>();
    bool bound = Bind(library, "XOpenDisplay", x->OpenDisplay) &&
                 Bind(library, "XCloseDisplay", x->CloseDisplay) &&
                 Bind(library, "XDefaultRootWindow", x->DefaultRoot) &&
                 Bind(library, "XInternAtom", x->InternAtom) &&
                 Bind(library, "XQueryTree", x->QueryTree) &&
                 Bind(library, "XGetWindowProperty", x->GetWindowProperty) &&
                 Bind(library, "XFree", x->Free) && Bind(library, "XMapRaised", x->MapRaised) &&
                 Bind(library, "XSendEvent", x->SendEvent) && Bind(library, "XSync", x->Sync) &&
                 Bind(library, "XSetErrorHandler", x->SetErrorHandler);
    if (!bound) return nullptr;
    return x;
  }();
  return loaded.get();
}

// A window may go away between the listing and the questions about it: the error that brings
// must not end the host, which is what Xlib's default handler does.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

class Connection {
 public:
  explicit Connection(const Xlib& x) : x_(x), display_(x.OpenDisplay(nullptr)) {
    if (display_ != nullptr) previous_handler_ = x_.SetErrorHandler(IgnoreError);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (display_ == nullptr) return;
    // Every request answered while errors are still ignored.
    x_.Sync(display_, False);
    x_.SetErrorHandler(previous_handler_);
    x_.CloseDisplay(display_);
  }
  Display* Get() const { return display_; }

 private:
  const Xlib& x_;
  Display* display_;
  XErrorHandler previous_handler_ = nullptr;
};

// The window's name in the property, as bytes; "" when it has none.
std::string NameProperty(const Xlib& x, Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  // 4096 bytes: more than any title that could match (a Windows title has at most 260).
  if (x.GetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                          &format, &items, &rest, &data) != Success) {
    return std::string();
  }
  std::string name;
  // A name longer than was read is no title this library looks for.
  if (data != nullptr && format == 8 && rest == 0) {
    name.assign(reinterpret_cast<char*>(data), items);
  }
  if (data != nullptr) x.Free(data);
  return name;
}

std::vector<Window> Children(const Xlib& x, Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> list;
  if (x.QueryTree(display, window, &root, &parent, &children, &count) == 0) return list;
  if (children != nullptr) {
    list.assign(children, children + count);
    x.Free(children);
  }
  return list;
}

struct Names {
  Atom net_wm_name;
  Atom wm_name;
};

bool HasTitle(const Xlib& x, Display* display, Window window, const Names& names,
              const std::string& title) {
  return NameProperty(x, display, window, names.net_wm_name) == title ||
         NameProperty(x, display, window, names.wm_name) == title;
}

// A top-level window: a child of the root, or, under a window manager that frames its clients,
// a child of such a child.
Window FindTopLevel(const Xlib& x, Display* display, Window root, const std::string& title) {
  const Names names{x.InternAtom(display, "_NET_WM_NAME", False), XA_WM_NAME};
  const std::vector<Window> top = Children(x, display, root);
  // From the top of the stacking order down, as the window the user sees first.
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    if (HasTitle(x, display, *it, names, title)) return *it;
  }
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    for (Window client : Children(x, display, *it)) {
      if (HasTitle(x, display, client, names, title)) return client;
    }
  }
  return None;
}

}  // namespace

bool IsWindowOpen(const std::string& title) {
  const Xlib* x = LoadXlib();
  if (x == nullptr) return false;
  Connection connection(*x);
  Display* display = connection.Get();
  return display != nullptr && FindTopLevel(*x, display, x->DefaultRoot(display), title) != None;
}

bool BringWindowToFront(const std::string& title) {
  const Xlib* x = LoadXlib();
  if (x == nullptr) return false;
  Connection connection(*x);
  Display* display = connection.Get();
  if (display == nullptr) return false;
  const Window root = x->DefaultRoot(display);
  const Window window = FindTopLevel(*x, display, root, title);
  if (window == None) return false;

  // Mapped again when hidden or minimised, and raised; a window manager takes the request to
  // activate it from the root window.
  x->MapRaised(display, window);
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = x->InternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // the request comes from an application
  event.xclient.data.l[1] = CurrentTime;
  x->SendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  return true;
}

std::string MissingDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return "";
  }
  return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

}  // namespace velmor::platform
