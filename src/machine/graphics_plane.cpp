#include "machine/graphics_plane.h"

#include <cmath>
#include <cstdlib>

namespace litvis {

namespace {

// Dots far outside the screen must not overflow the integer arithmetic of
// the line walk: lines are cut to this square of dots around the view
// port's corner before they are walked.
constexpr float kDotLimit = 1.0e6f;

int RoundHalfEven(float v) {
  if (!(v > -kDotLimit)) return static_cast<int>(-kDotLimit);  // also NaN
  if (v > kDotLimit) return static_cast<int>(kDotLimit);
  return static_cast<int>(std::nearbyint(v));
}

// A position in dots from the view port's top-left corner, not yet rounded.
struct ViewDot {
  float x;
  float y;
};

ViewDot ToViewDot(bool windowActive, const WorldWindow& window, float spanX, float spanY, float x,
                  float y) {
  if (!windowActive) return {x, y};
  // Single precision, in this order: offset, times the dot span, over the
  // world span.
  return {(x - window.left) * spanX / (window.right - window.left),
          (window.top - y) * spanY / (window.top - window.bottom)};
}

// Cuts a line whose ends lie beyond the dot limit down to the part inside
// it (the screen lies well within), so that the ends keep the line's slope
// instead of being pulled into a corner. False when no part is inside.
// Lines with both ends inside are left exactly as they are.
bool CutToDotLimit(ViewDot& a, ViewDot& b) {
  const auto inside = [](float v) { return v >= -kDotLimit && v <= kDotLimit; };
  if (inside(a.x) && inside(a.y) && inside(b.x) && inside(b.y)) return true;
  // Not a number or infinite: nothing to measure a slope by.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
    return true;
  const double x0 = a.x, y0 = a.y;
  const double dx = static_cast<double>(b.x) - x0, dy = static_cast<double>(b.y) - y0;
  const double limit = kDotLimit;
  double t0 = 0, t1 = 1;
  // Each edge of the square: the share of the line that lies on its inner side.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 + limit, limit - x0, y0 + limit, limit - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t0) t0 = t;
    } else if (t < t1) {
      t1 = t;
    }
  }
  if (t0 > t1) return false;
  a = {static_cast<float>(x0 + t0 * dx), static_cast<float>(y0 + t0 * dy)};
  b = {static_cast<float>(x0 + t1 * dx), static_cast<float>(y0 + t1 * dy)};
  return true;
}

}  // namespace

GraphicsPlane::GraphicsPlane() { Clear(); }

void GraphicsPlane::Clear() {
  if (blank_) return;
  bytes_.fill(0);
  blank_ = true;
}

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
  const ViewDot d = ToViewDot(windowActive_, window_, static_cast<float>(viewX2_ - viewX1_),
                              static_cast<float>(viewY2_ - viewY1_), x, y);
  return {viewX1_ + RoundHalfEven(d.x), viewY1_ + RoundHalfEven(d.y)};
}

bool GraphicsPlane::ToWorld(float dotX, float dotY, float& x, float& y) const {
  if (!windowActive_ || viewX2_ == viewX1_ || viewY2_ == viewY1_) return false;
  const float spanX = static_cast<float>(viewX2_ - viewX1_);
  const float spanY = static_cast<float>(viewY2_ - viewY1_);
  x = window_.left + (dotX - static_cast<float>(viewX1_)) * (window_.right - window_.left) / spanX;
  y = window_.top - (dotY - static_cast<float>(viewY1_)) * (window_.top - window_.bottom) / spanY;
  return true;
}

void GraphicsPlane::PSet(float x, float y) {
  DotPoint d = ToDot(x, y);
  SetDot(d.x, d.y);
  lastX_ = x;
  lastY_ = y;
}

void GraphicsPlane::Line(float x1, float y1, float x2, float y2) {
  const float spanX = static_cast<float>(viewX2_ - viewX1_);
  const float spanY = static_cast<float>(viewY2_ - viewY1_);
  ViewDot a = ToViewDot(windowActive_, window_, spanX, spanY, x1, y1);
  ViewDot b = ToViewDot(windowActive_, window_, spanX, spanY, x2, y2);
  if (CutToDotLimit(a, b)) {
    DrawDotLine({viewX1_ + RoundHalfEven(a.x), viewY1_ + RoundHalfEven(a.y)},
                {viewX1_ + RoundHalfEven(b.x), viewY1_ + RoundHalfEven(b.y)});
  }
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
  blank_ = false;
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
