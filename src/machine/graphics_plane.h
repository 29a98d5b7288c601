#pragma once
// The first graphics plane: 640 x 400 one-bit dots, 80 bytes a row, the most
// significant bit the leftmost dot. On it: the view port, the world window
// (y upward), the last point reference, points, lines and box outlines, all
// clipped at the edge of the screen.
//
// Order of use for a graph: SetViewPort, SetWorldWindow, then Clear and the
// drawing calls. A change of screen mode calls CancelViewPort.

#include <array>
#include <cstdint>

namespace litvis {

struct WorldWindow {
  float left = 0;    // world x at the view port's left edge
  float bottom = 0;  // world y at its bottom edge
  float right = 0;   // world x at its right edge
  float top = 0;     // world y at its top edge
};

struct DotPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const DotPoint&, const DotPoint&) = default;
};

class GraphicsPlane {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  static constexpr int kBytesPerRow = kWidth / 8;
  static constexpr int kSize = kBytesPerRow * kHeight;  // 32000

  GraphicsPlane();

  // Every dot off.
  void Clear();

  void SetViewPort(int x1, int y1, int x2, int y2);
  // Cancels the view port and the world window.
  void CancelViewPort();
  bool ViewPortActive() const { return viewPortActive_; }
  void SetWorldWindow(const WorldWindow& window);
  bool WorldWindowActive() const { return windowActive_; }

  // The dot a world point lands on: the span between the first and the last
  // dot of the view port divided by the window's span, rounded to the nearest
  // dot with halves to even. Without a window, coordinates are dots.
  DotPoint ToDot(float x, float y) const;

  // The world point at the centre of a screen dot: the inverse of ToDot, for
  // reading a position off the screen (a pointer). Only with a world window.
  bool ToWorld(float dotX, float dotY, float& x, float& y) const;

  // Sets the dot at a world point; it becomes the last point reference.
  void PSet(float x, float y);
  // A line between two world points; the end becomes the last point.
  void Line(float x1, float y1, float x2, float y2);
  // A line from (x1, y1) to (x1 + dx, y1 + dy), the end given relative to the start.
  void LineStep(float x1, float y1, float dx, float dy);
  // A line from the last point reference to (x2, y2).
  void LineTo(float x2, float y2);
  // Box outlines, the opposite corner absolute or relative to the first.
  void Box(float x1, float y1, float x2, float y2);
  void BoxStep(float x1, float y1, float dx, float dy);

  // Dot-level access; dots outside the screen are ignored.
  void SetDot(int x, int y);
  bool Dot(int x, int y) const;
  // One byte of the plane at offset 0..kSize-1 (row * 80 + column byte).
  std::uint8_t ReadByte(int offset) const;
  const std::array<std::uint8_t, kSize>& Bytes() const { return bytes_; }

 private:
  void DrawDotLine(DotPoint a, DotPoint b);

  std::array<std::uint8_t, kSize> bytes_;
  // No dot has been set since the last clear: clearing again changes
  // nothing, and text pages clear a plane nobody drew on at every screen.
  bool blank_ = false;
  bool viewPortActive_ = false;
  int viewX1_ = 0, viewY1_ = 0, viewX2_ = kWidth - 1, viewY2_ = kHeight - 1;
  bool windowActive_ = false;
  WorldWindow window_;
  float lastX_ = 0, lastY_ = 0;
};

}  // namespace litvis
