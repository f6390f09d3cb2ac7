// Helper of the desktop scripts, reading pixels of the root window (cheaper than a screenshot per
// poll, so that it does not slow down what it measures), polling every 5 ms, giving up after 300 s.
//   screen_probe welcome    returns once the welcome page's navy column is painted
//   screen_probe open-demo  presses Return (the welcome button has the focus), then prints the
//                           milliseconds until the overview is painted: the application's dark
//                           header across the top, and the light page where the navy column was
//   screen_probe key KEY    presses KEY (a key name such as 3 or bracketright) in the workspace,
//                           then prints the milliseconds until the space's heading changes on the
//                           screen: each space opens with a heading of its own, painted in the
//                           same frame as the rest of the space
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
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

// The band of the workspace that holds the shown space's level-1 heading.
constexpr int kHeadingX = 30, kHeadingY = 110, kHeadingWidth = 700, kHeadingHeight = 60;

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

Image heading_band(Display* display) {
  return Image(XGetImage(display, DefaultRootWindow(display), kHeadingX, kHeadingY, kHeadingWidth, kHeadingHeight,
                         AllPlanes, ZPixmap));
}

bool same_pixels(const XImage& a, const XImage& b) {
  return a.bytes_per_line == b.bytes_per_line && a.height == b.height &&
         std::memcmp(a.data, b.data, static_cast<std::size_t>(a.bytes_per_line) * a.height) == 0;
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

void press(Display* display, KeySym keysym) {
  const KeyCode key = XKeysymToKeycode(display, keysym);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XFlush(display);
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool open_demo = argc == 2 && std::strcmp(argv[1], "open-demo") == 0;
  const bool welcome = argc == 2 && std::strcmp(argv[1], "welcome") == 0;
  const KeySym key = argc == 3 && std::strcmp(argv[1], "key") == 0 ? XStringToKeysym(argv[2]) : NoSymbol;
  if (!open_demo && !welcome && key == NoSymbol) {
    std::fprintf(stderr, "usage: screen_probe welcome|open-demo|key KEY\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen_probe: no display\n");
    return 1;
  }
  bool ok = false;
  if (key != NoSymbol) {
    const Image before = heading_band(display);
    const auto start = std::chrono::steady_clock::now();
    press(display, key);
    ok = before && wait_until(display, [&before](Display* d) {
           const Image now = heading_band(d);
           return now && !same_pixels(*before, *now);
         });
    if (ok) std::printf("%.0f\n", milliseconds_since(start));
  } else {
    ok = wait_until(display, welcome_shown);
    if (ok && open_demo) {
      const auto start = std::chrono::steady_clock::now();
      press(display, XK_Return);
      ok = wait_until(display, overview_shown);
      if (ok) std::printf("%.0f\n", milliseconds_since(start));
    }
  }
  XCloseDisplay(display);
  return ok ? 0 : 1;
}
