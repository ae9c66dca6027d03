// display.h - a private X display (Xvfb) and what the trial does on it:
// listing the visible top-level windows, capturing the screen as a PNG,
// pressing keys and closing windows.
#ifndef TARN_TOOLS_TRIAL_DISPLAY_H
#define TARN_TOOLS_TRIAL_DISPLAY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/trial/process.h"

namespace tarn::trial {

struct VisibleWindow {
  unsigned long id = 0;  // the X window
  std::string caption;
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const VisibleWindow &) const = default;
};

class Display {
 public:
  // Starts Xvfb on a display number it picks itself (-displayfd) and
  // connects to it.  screen: "WIDTHxHEIGHTxDEPTH".
  explicit Display(const std::string &screen);
  ~Display();  // disconnects and ends that Xvfb
  Display(const Display &) = delete;
  Display &operator=(const Display &) = delete;

  const std::string &name() const { return name_; }  // ":N"

  // The mapped top-level windows larger than 1x1, top of the stack first.
  std::vector<VisibleWindow> Windows();
  // The top-level window holding the keyboard focus, 0 for none.
  unsigned long Focus();
  // Writes the whole screen to a PNG file; false when it could not.
  bool Capture(const std::string &pngPath);
  // Presses and releases a key (an X keysym name: "y", "n", "Return",
  // "Escape") on the window that has the focus.
  void PressKey(const std::string &keysym);
  // Asks a window to close, as a window manager's close button does.
  void Close(unsigned long window);

 private:
  struct Connection;
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Connection> x_;
  std::string name_;
};

}  // namespace tarn::trial

#endif
