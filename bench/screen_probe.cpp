// Helper of the desktop scripts, reading pixels of the root window (cheaper than a screenshot per
// poll, so that it does not slow down what it measures), polling every 5 ms, giving up after 300 s.
//   screen_probe welcome    returns once the welcome page's navy column is painted
//   screen_probe open-demo  presses Return (the welcome button has the focus), then prints the
//                           milliseconds until the overview is painted: the application's dark
//                           header across the top, and the light page where the navy column was
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

struct Rgb {
  unsigned red, green, blue;
};

Rgb pixel_at(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {0, 0, 0};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<unsigned>((pixel >> 16) & 0xff), static_cast<unsigned>((pixel >> 8) & 0xff),
          static_cast<unsigned>(pixel & 0xff)};
}

bool navy(Rgb c) { return c.red < 48 && c.blue > 24; }
bool light(Rgb c) { return c.red > 200 && c.green > 200 && c.blue > 200; }

// Where the welcome page has its navy column and, once the dossier is open, the overview its page.
constexpr int kColumnX = 60, kColumnY = 450;
// Where the welcome page is light and the application's header is dark.
constexpr int kHeaderX = 700, kHeaderY = 20;

bool welcome_shown(Display* d) { return navy(pixel_at(d, kColumnX, kColumnY)); }
bool overview_shown(Display* d) {
  const Rgb header = pixel_at(d, kHeaderX, kHeaderY);
  return header.red < 48 && header.blue < 96 && light(pixel_at(d, kColumnX, kColumnY));
}

template <class Shown>
bool wait_until(Display* display, Shown shown) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (std::chrono::steady_clock::now() < deadline) {
    if (shown(display)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void press_return(Display* display) {
  const KeyCode key = XKeysymToKeycode(display, XK_Return);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  const bool open_demo = argc == 2 && std::strcmp(argv[1], "open-demo") == 0;
  if (!open_demo && !(argc == 2 && std::strcmp(argv[1], "welcome") == 0)) {
    std::fprintf(stderr, "usage: screen_probe welcome|open-demo\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen_probe: no display\n");
    return 1;
  }
  bool ok = wait_until(display, welcome_shown);
  if (ok && open_demo) {
    const auto start = std::chrono::steady_clock::now();
    press_return(display);
    ok = wait_until(display, overview_shown);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    if (ok) std::printf("%.0f\n", elapsed.count());
  }
  XCloseDisplay(display);
  return ok ? 0 : 1;
}
