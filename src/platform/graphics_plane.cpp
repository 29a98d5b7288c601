#include "platform/graphics_plane.h"

#include <cmath>
#include <cstdlib>

namespace litvis {

namespace {

// Dots far outside the screen still draw the right visible part of a line,
// but must not overflow the integer arithmetic of the line walk.
constexpr float kDotLimit = 1.0e6f;

int RoundHalfEven(float v) {
  if (!(v > -kDotLimit)) return static_cast<int>(-kDotLimit);  // also NaN
  if (v > kDotLimit) return static_cast<int>(kDotLimit);
  return static_cast<int>(std::nearbyint(v));
}

}  // namespace

GraphicsPlane::GraphicsPlane() { Clear(); }

void GraphicsPlane::Clear() { bytes_.fill(0); }

void GraphicsPlane::SetViewPort(int x1, int y1, int x2, int y2) {
  viewPortActive_ = true;
  viewX1_ = x1;
  viewY1_ = y1;
  viewX2_ = x2;
  viewY2_ = y2;
}

void GraphicsPlane::CancelViewPort() {
  viewPortActive_ = false;
  viewX1_ = 0;
  viewY1_ = 0;
  viewX2_ = kWidth - 1;
  viewY2_ = kHeight - 1;
  windowActive_ = false;
}

void GraphicsPlane::SetWorldWindow(const WorldWindow& window) {
  window_ = window;
  windowActive_ = true;
}

DotPoint GraphicsPlane::ToDot(float x, float y) const {
  if (!windowActive_) return {viewX1_ + RoundHalfEven(x), viewY1_ + RoundHalfEven(y)};
  // Single precision, in this order: offset, times the dot span, over the
  // world span.
  const float spanX = static_cast<float>(viewX2_ - viewX1_);
  const float spanY = static_cast<float>(viewY2_ - viewY1_);
  const float px = (x - window_.left) * spanX / (window_.right - window_.left);
  const float py = (window_.top - y) * spanY / (window_.top - window_.bottom);
  return {viewX1_ + RoundHalfEven(px), viewY1_ + RoundHalfEven(py)};
}

void GraphicsPlane::PSet(float x, float y) {
  DotPoint d = ToDot(x, y);
  SetDot(d.x, d.y);
  lastX_ = x;
  lastY_ = y;
}

void GraphicsPlane::Line(float x1, float y1, float x2, float y2) {
  DrawDotLine(ToDot(x1, y1), ToDot(x2, y2));
  lastX_ = x2;
  lastY_ = y2;
}

void GraphicsPlane::LineStep(float x1, float y1, float dx, float dy) {
  Line(x1, y1, x1 + dx, y1 + dy);
}

void GraphicsPlane::LineTo(float x2, float y2) { Line(lastX_, lastY_, x2, y2); }

void GraphicsPlane::Box(float x1, float y1, float x2, float y2) {
  DotPoint a = ToDot(x1, y1);
  DotPoint b = ToDot(x2, y2);
  DrawDotLine({a.x, a.y}, {b.x, a.y});
  DrawDotLine({b.x, a.y}, {b.x, b.y});
  DrawDotLine({b.x, b.y}, {a.x, b.y});
  DrawDotLine({a.x, b.y}, {a.x, a.y});
  lastX_ = x2;
  lastY_ = y2;
}

void GraphicsPlane::BoxStep(float x1, float y1, float dx, float dy) {
  Box(x1, y1, x1 + dx, y1 + dy);
}

void GraphicsPlane::SetDot(int x, int y) {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
  bytes_[y * kBytesPerRow + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

bool GraphicsPlane::Dot(int x, int y) const {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return false;
  return (bytes_[y * kBytesPerRow + x / 8] & (0x80u >> (x % 8))) != 0;
}

std::uint8_t GraphicsPlane::ReadByte(int offset) const {
  if (offset < 0 || offset >= kSize) return 0;
  return bytes_[offset];
}

// Bresenham between the two end dots; dots off the screen are dropped, so a
// line that leaves the screen is cut at its edge.
void GraphicsPlane::DrawDotLine(DotPoint a, DotPoint b) {
  long x = a.x, y = a.y;
  const long dx = std::labs(static_cast<long>(b.x) - a.x);
  const long dy = -std::labs(static_cast<long>(b.y) - a.y);
  const long sx = a.x < b.x ? 1 : -1;
  const long sy = a.y < b.y ? 1 : -1;
  long err = dx + dy;
  for (;;) {
    SetDot(static_cast<int>(x), static_cast<int>(y));
    if (x == b.x && y == b.y) break;
    const long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace litvis
