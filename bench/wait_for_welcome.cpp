// Helper of desktop_launch.sh: returns once the welcome page's navy column is painted on the
// screen (the pixel at 60,450 of the root window), polling every 10 ms; cheaper than a screenshot
// per poll, so it does not slow down the launch it measures. Gives up after 300 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wait_for_welcome: no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (std::chrono::steady_clock::now() < deadline) {
    XImage* image = XGetImage(display, root, 60, 450, 1, 1, AllPlanes, ZPixmap);
    if (image != nullptr) {
      const unsigned long pixel = XGetPixel(image, 0, 0);
      XDestroyImage(image);
      const unsigned red = (pixel >> 16) & 0xff, blue = pixel & 0xff;
      if (red < 48 && blue > 24) {
        XCloseDisplay(display);
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XCloseDisplay(display);
  return 1;
}
