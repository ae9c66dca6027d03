// display.cpp - Xvfb, and libX11/libXtst/libpng for what happens on it.
#include "tools/trial/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/base/common.h"

namespace tarn::trial {

// Runs a private Xvfb server and acts on it as an X client: listing windows, reading the focus,
// taking screenshots, pressing keys and asking windows to close. The constructor starts the
// server, learns its display number through a pipe and opens the one connection that the other
// methods share. Windows come and go while they are being queried, so X errors are ignored and
// calls are judged by their return values. The destructor closes the connection before it ends the
// server.
struct Display::Connection {
  ::Display *display = nullptr;
  Window root = 0;
};

namespace {

// A window that went away between listing and asking raises BadWindow:
// that is expected here, not fatal.
int IgnoreXErrors(::Display *, XErrorEvent *) { return 0; }

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME through XFetchName; a window
// with neither, or one already gone, gives "".
std::string WindowCaption(::Display *d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  std::string caption;
  // The length counts 32-bit units, so 4096 reads at most 16384 bytes. A missing property still
  // returns Success, with type None, hence the check of the type.
  if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data && type == utf8) {
    caption.assign(reinterpret_cast<char *>(data), count);
  } else {
    char *name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      caption = name;
      XFree(name);
    }
  }
  if (data) XFree(data);
  return caption;
}

}  // namespace

Display::Display(const std::string &screen) : x_(std::make_unique<Connection>()) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw ToolError(std::string("cannot make a pipe: ") + std::strerror(errno), kExitUsage);
  try {
    xvfb_ = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                                 "tcp", "-noreset"},
        CurrentEnvironment(), "", "", fds[1]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // With the parent's copy of the write end closed, read() can report end of file once Xvfb's is
  // gone too.
  close(fds[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  double end = Now() + 20;
  // The number may arrive in pieces and is complete only at its newline: "99\n" becomes ":99".
  while (number.empty() || number.back() != '\n') {
    pollfd p{fds[0], POLLIN, 0};
    if (Now() > end || xvfb_->Poll()) break;
    // The 100 ms timeout brings the loop back to check the deadline and whether Xvfb has exited.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') throw ToolError("Xvfb did not start", kExitUsage);
  number.pop_back();
  name_ = ":" + number;
  // The handler is process-wide; Xlib's default one would end the program at the first BadWindow.
  XSetErrorHandler(IgnoreXErrors);
  x_->display = XOpenDisplay(name_.c_str());
  if (!x_->display) throw ToolError("cannot connect to the display " + name_ + " of Xvfb", kExitUsage);
  x_->root = DefaultRootWindow(x_->display);
}

Display::~Display() {
  // Closing talks to the server, and Xlib ends the whole process when a connection breaks, so Xvfb
  // must still be running here.
  if (x_->display) XCloseDisplay(x_->display);
  if (xvfb_) xvfb_->End();
}

std::vector<VisibleWindow> Display::Windows() {
  std::vector<VisibleWindow> result;
  ::Display *d = x_->display;
  Window rootReturn, parent, *children = nullptr;
  unsigned count = 0;
  // Only direct children of the root are listed, so their positions are screen coordinates.
  if (!XQueryTree(d, x_->root, &rootReturn, &parent, &children, &count)) return result;
  // XQueryTree lists the bottom of the stack first.
  for (unsigned i = count; i-- > 0;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a)) continue;
    if (a.map_state != IsViewable || a.width <= 1 || a.height <= 1) continue;
    VisibleWindow w;
    w.id = children[i];
    w.caption = WindowCaption(d, children[i]);
    w.x = a.x, w.y = a.y, w.width = a.width, w.height = a.height;
    result.push_back(w);
  }
  if (children) XFree(children);
  return result;
}

unsigned long Display::Focus() {
  Window focus = 0;
  int revert;
  XGetInputFocus(x_->display, &focus, &revert);
  // PointerRoot and None are special values, not window ids; both become 0.
  return focus == PointerRoot || focus == None ? 0 : focus;
}

namespace {

// The number of zero bits below the mask: 0xFF0000 gives 16, and an empty mask 0.
int MaskShift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, s++;
  return s;
}

// An RGB picture (3 bytes a pixel, rows top first) as a PNG file.
bool WritePng(const char *path, int width, int height, const png_byte *rgb) {
  FILE *file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // libpng reports errors by jumping back here, which skips the block and leaves ok false.
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, rgb + size_t(y) * size_t(width) * 3);
    png_write_end(png, nullptr);
    ok = true;
  }
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  // Closing flushes buffered data, so a full disk may show up only now.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

}  // namespace

bool Display::Capture(const std::string &pngPath) {
  ::Display *d = x_->display;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, x_->root, &a)) return false;
  XImage *image = XGetImage(d, x_->root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!image) return false;
  int rs = MaskShift(image->red_mask), gs = MaskShift(image->green_mask), bs = MaskShift(image->blue_mask);
  std::vector<png_byte> rgb(size_t(a.width) * size_t(a.height) * 3);
  png_byte *p = rgb.data();
  for (int y = 0; y < a.height; y++) {
    for (int x = 0; x < a.width; x++) {
      // With masks 0xFF0000, 0xFF00 and 0xFF, pixel 0x336699 is stored as bytes 33, 66, 99.
      unsigned long pixel = XGetPixel(image, x, y);
      *p++ = png_byte((pixel & image->red_mask) >> rs);
      *p++ = png_byte((pixel & image->green_mask) >> gs);
      *p++ = png_byte((pixel & image->blue_mask) >> bs);
    }
  }
  XDestroyImage(image);
  return WritePng(pngPath.c_str(), a.width, a.height, rgb.data());
}

void Display::PressKey(const std::string &keysym) {
  ::Display *d = x_->display;
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  // An unknown name or a keysym without a key yields code 0, and nothing is pressed. No modifiers
  // are added, so "A" presses the same key as "a".
  if (!code) return;
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
}

// Asks the window to close as a window manager would; its program decides what to do, so the
// window may still be there on return.
void Display::Close(unsigned long window) {
  ::Display *d = x_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(d, window, False, NoEventMask, &event);
  XFlush(d);
}

}  // namespace tarn::trial
