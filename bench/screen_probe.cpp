// Helper of the desktop scripts, reading pixels of the root window (cheaper than a screenshot per
// poll, so that it does not slow down what it measures), polling every 5 ms (every millisecond for
// a typed key), giving up after 300 s.
//   screen_probe welcome    returns once the welcome page's navy column is painted
//   screen_probe open-demo  presses Return (the welcome button has the focus), then prints the
//                           milliseconds until the overview is painted: the application's dark
//                           header across the top, and the light page where the navy column was
//   screen_probe key KEY    presses KEY (a key name such as 3 or bracketright) in the workspace,
//                           then prints the milliseconds until the space's heading changes on the
//                           screen: each space opens with a heading of its own, painted in the
//                           same frame as the rest of the space
//   screen_probe type-into KEY COUNT
//                           the focus is in a text field: once the screen has stayed still for
//                           three seconds (an overlay scrollbar shown by a scroll stays two seconds,
//                           then fades out, redrawn at every frame, and a key typed meanwhile waits
//                           for the next one), presses KEY
//                           once to find where the field draws its text (what changed), then COUNT times
//                           more, printing for each the milliseconds until its character shows in
//                           the band of the field's line that starts at the first character (the
//                           caret must not blink: it would change the band on its own)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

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

Image root_band(Display* display, int x, int y, int width, int height) {
  return Image(XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap));
}

bool same_pixels(const XImage& a, const XImage& b) {
  return a.bytes_per_line == b.bytes_per_line && a.height == b.height &&
         std::memcmp(a.data, b.data, static_cast<std::size_t>(a.bytes_per_line) * a.height) == 0;
}

template <class Shown>
bool wait_until(Display* display, Shown shown, std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (std::chrono::steady_clock::now() < deadline) {
    if (shown(display)) return true;
    std::this_thread::sleep_for(poll);
  }
  return false;
}

void press(Display* display, KeySym keysym) {
  const KeyCode key = XKeysymToKeycode(display, keysym);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XFlush(display);
}

struct Box {
  int left, top, right, bottom;  // right and bottom excluded
};

// The smallest box holding every pixel that differs between two images of the same place.
Box changed_box(XImage& a, XImage& b) {
  Box box{a.width, a.height, 0, 0};
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (XGetPixel(&a, x, y) == XGetPixel(&b, x, y)) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  return box;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Presses KEY and waits until the band of the screen differs from what it showed before; returns
// the milliseconds, or a negative figure if it never changed.
double press_until_changed(Display* display, KeySym key, int x, int y, int width, int height,
                           std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const Image before = root_band(display, x, y, width, height);
  const auto start = std::chrono::steady_clock::now();
  press(display, key);
  const bool changed = before && wait_until(
                                     display,
                                     [&](Display* d) {
                                       const Image now = root_band(d, x, y, width, height);
                                       return now && !same_pixels(*before, *now);
                                     },
                                     poll);
  return changed ? milliseconds_since(start) : -1;
}

// The band that holds the field's line of text: as high as what the first key changed, from its
// left edge to as far as the next characters go.
constexpr int kTypedBandWidth = 400, kBandMargin = 2;

// Waits until the screen has not changed for `quiet`.
bool wait_still(Display* display, int width, int height, std::chrono::milliseconds quiet) {
  Image last = root_band(display, 0, 0, width, height);
  auto since = std::chrono::steady_clock::now();
  return wait_until(
      display,
      [&](Display* d) {
        Image now = root_band(d, 0, 0, width, height);
        if (!now || !last) return false;
        if (!same_pixels(*last, *now)) {
          last = std::move(now);
          since = std::chrono::steady_clock::now();
          return false;
        }
        return std::chrono::steady_clock::now() - since >= quiet;
      },
      std::chrono::milliseconds(20));
}

bool type_into(Display* display, KeySym key, int count) {
  const Screen* screen = DefaultScreenOfDisplay(display);
  const int screen_width = WidthOfScreen(screen), screen_height = HeightOfScreen(screen);
  if (!wait_still(display, screen_width, screen_height, std::chrono::seconds(3))) return false;
  const Image before = root_band(display, 0, 0, screen_width, screen_height);
  if (!before || press_until_changed(display, key, 0, 0, screen_width, screen_height) < 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Image after = root_band(display, 0, 0, screen_width, screen_height);
  if (!after) return false;
  const Box first = changed_box(*before, *after);
  const int left = std::max(first.left - kBandMargin, 0), top = std::max(first.top - kBandMargin, 0);
  const int width = std::min(kTypedBandWidth, screen_width - left);
  const int height = std::min(first.bottom - first.top + 2 * kBandMargin, screen_height - top);
  for (int i = 0; i < count; ++i) {
    // A key costs a few milliseconds: the small band is read every millisecond.
    const double ms = press_until_changed(display, key, left, top, width, height, std::chrono::milliseconds(1));
    if (ms < 0) return false;
    std::printf("%.1f\n", ms);
    std::fflush(stdout);
    // Lets the frame of this key end before the next key is measured from a still screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool open_demo = argc == 2 && std::strcmp(argv[1], "open-demo") == 0;
  const bool welcome = argc == 2 && std::strcmp(argv[1], "welcome") == 0;
  const KeySym key = argc == 3 && std::strcmp(argv[1], "key") == 0 ? XStringToKeysym(argv[2]) : NoSymbol;
  const bool typing = argc == 4 && std::strcmp(argv[1], "type-into") == 0;
  const KeySym typed = typing ? XStringToKeysym(argv[2]) : NoSymbol;
  const int typed_count = typing ? std::atoi(argv[3]) : 0;
  if (!open_demo && !welcome && key == NoSymbol && (typed == NoSymbol || typed_count <= 0)) {
    std::fprintf(stderr, "usage: screen_probe welcome|open-demo|key KEY|type-into KEY COUNT\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen_probe: no display\n");
    return 1;
  }
  bool ok = false;
  if (typing) {
    ok = type_into(display, typed, typed_count);
  } else if (key != NoSymbol) {
    const double ms = press_until_changed(display, key, kHeadingX, kHeadingY, kHeadingWidth, kHeadingHeight);
    ok = ms >= 0;
    if (ok) std::printf("%.0f\n", ms);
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
