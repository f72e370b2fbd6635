// Asks an X11 window to close the way a window manager does when the user
// clicks its close button or presses Alt+F4: a WM_DELETE_WINDOW message.
//   x11_close_request WINDOW_ID
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: x11_close_request WINDOW_ID\n", stderr);
    return 64;
  }
  char* end = nullptr;
  const Window window = std::strtoul(argv[1], &end, 0);
  if (*argv[1] == '\0' || *end != '\0') {
    std::fprintf(stderr, "x11_close_request: not a window id: %s\n", argv[1]);
    return 64;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("x11_close_request: cannot open the display (is DISPLAY set?)\n", stderr);
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);  // sends what is queued
  return sent ? 0 : 1;
}
