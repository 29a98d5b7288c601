#pragma once
// The window front end: the whole 640 x 400 screen in a desktop window,
// scaled by a whole factor with nearest-neighbour so the dots stay sharp, and
// the keyboard typed into the same window. SDL stays inside window_frontend.cpp.

#include <functional>
#include <memory>
#include <string>

#include "machine/console.h"
#include "picture/png_image.h"

namespace litvis {

class WindowFrontend : public Frontend {
 public:
  ~WindowFrontend() override = default;
  // The last composed screen, as the screen picture renderer makes it (the
  // blinking cursor is drawn on top of it in the window only).
  virtual const GrayImage& LastFrame() const = 0;
  // The whole-number factor and the window's size in pixels now.
  virtual int Scale() const = 0;
  // Called at every wait before events are read; tests use it to queue the
  // key events of the next reply.
  virtual void SetEventFeeder(std::function<void()> feeder) = 0;
  // The window's title now: the program's name, the value readout under the
  // pointer in the graph, or a notice for three seconds after it is given.
  virtual std::string Title() const = 0;
};

// Nullptr, with the reason in `whyNot`, when no window can be opened. A
// scale too large for the desktop is brought down to the largest that fits,
// and `notice`, when given, says so in one line.
std::unique_ptr<WindowFrontend> MakeWindowFrontend(int scale, std::string& whyNot,
                                                   std::string* notice = nullptr);

// Queues the events of typing `text` and pressing Enter (for tests and the
// feeder above).
void QueueTypedLine(const std::string& utf8Text);
// Queues the event of the window being closed.
void QueueWindowClose();
// Queues the pointer moving to (x, y) in the window's pixels.
void QueuePointerMove(int x, int y);

}  // namespace litvis
