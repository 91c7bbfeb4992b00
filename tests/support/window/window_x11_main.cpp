// window_x11_main.cpp: the window helper on Linux: a top-level X window with WM_NAME and
// _NET_WM_NAME set to the title.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/window/window_protocol.h"
#include "tests/support/window/x_display.h"

namespace window = velmor::test::window;

// Opens a titled X window, with a second one over it in kBehind, publishes both ids, and drains
// events until the STOP file appears or the time runs out. It returns 2 for wrong arguments and 3
// when no display opens.
int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string title = argv[1];
  const std::string mode = argv[2];
  Display* display = velmor::test::OpenDisplayPatiently();
  if (display == nullptr) return 3;
  const Window root = DefaultRootWindow(display);
  auto make = [&](const std::string& name) {
    Window made = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
    XStoreName(display, made, name.c_str());
    XChangeProperty(display, made, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<int>(name.size()));
    return made;
  };
  const Window window = make(title);
  // None is 0, so outside kBehind the READY file holds the window's id, a blank and 0.
  Window cover = None;
  if (mode == window::kBehind) {
    XMapWindow(display, window);
    cover = make(title + " cover");
    // The cover has the same place and size as the window and is raised when mapped, so it is
    // requested second.
    XMapRaised(display, cover);
  }
  // Requests wait in a buffer on the client's side. Syncing makes the server handle them first, so
  // the ids published below name windows it already knows.
  XSync(display, False);
  {
    // Whole or not at all: the test reads the file as soon as it exists.
    const std::string part = std::string(argv[3]) + ".part";
    std::ofstream(part) << window << ' ' << cover;
    std::error_code ec;
    std::filesystem::rename(part, argv[3], ec);
  }
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(window::kLifeMilliseconds);
  std::error_code ec;
  while (!std::filesystem::exists(argv[4], ec) && std::chrono::steady_clock::now() < until) {
    // XNextEvent blocks when no event is waiting, which would keep the loop from seeing STOP, so
    // XPending is asked first.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Closing the connection destroys the windows made through it, so the done file comes
  // afterwards.
  XCloseDisplay(display);
  std::ofstream(std::string(argv[3]) + window::kDoneSuffix) << "done";
  return 0;
}
