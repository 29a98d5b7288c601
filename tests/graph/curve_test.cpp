// Curves of the graph: one dot at the first point, then one unbroken
// polyline, clipped only by the screen.

#include <gtest/gtest.h>

#include <queue>
#include <set>
#include <utility>

#include "graph/graph.h"
#include "support/test_support.h"

namespace litvis {
namespace {

const GraphLayout kLayout{639, 399, 3, 1, 30, 20};

using DotSet = std::set<std::pair<int, int>>;

DotSet SetDots(const GraphicsPlane& plane) {
  DotSet dots;
  for (int y = 0; y < GraphicsPlane::kHeight; ++y)
    for (int x = 0; x < GraphicsPlane::kWidth; ++x)
      if (plane.Dot(x, y)) dots.insert({x, y});
  return dots;
}

// True when every dot reaches every other through neighbouring dots.
bool Connected(const DotSet& dots) {
  if (dots.empty()) return true;
  DotSet seen{*dots.begin()};
  std::queue<std::pair<int, int>> todo;
  todo.push(*dots.begin());
  while (!todo.empty()) {
    const auto [x, y] = todo.front();
    todo.pop();
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        const std::pair<int, int> next{x + dx, y + dy};
        if (dots.count(next) && seen.insert(next).second) todo.push(next);
      }
  }
  return seen.size() == dots.size();
}

struct Curve {
  std::array<float, 1152> wavelength{};
  std::array<float, 1152> values{};
};

TEST(DrawCurve, MapsWavelengthAndPercentIntoThePlotArea) {
  struct Case {
    float wavelength;
    float value;
    std::int16_t verticalScale;
    DotPoint dot;
  };
  const Case cases[] = {
      {0, 0, 1, {43, 349}},       // the plot area's lower left corner
      {3, 120, 1, {362, 110}},    // its upper right corner
      {1, 60, 1, {149, 229}},     // x 10, y 9.5
      {1, 30, 2, {149, 229}},     // the same point at double magnification
      {3, 60, 2, {362, 110}},
      {2.2f, 150, 1, {277, 50}},  // the reflectance clip reaches the strip's top
  };
  for (const Case& c : cases) {
    test::TestMachine machine;
    SetUpGraphScreen(machine.console, kLayout);
    Curve curve;
    curve.wavelength[1] = c.wavelength;
    curve.values[1] = c.value;
    DrawCurve(machine.graphics, curve.wavelength, curve.values, 1, c.verticalScale);
    EXPECT_EQ(SetDots(machine.graphics), (DotSet{{c.dot.x, c.dot.y}}))
        << c.wavelength << " um, " << c.value << " %, scale " << c.verticalScale;
  }
}

TEST(DrawCurve, ACountBelowTwoDrawsTheDotOfSlotOneOnly) {
  for (std::int16_t count : {1, 0, -5}) {
    test::TestMachine machine;
    SetUpGraphScreen(machine.console, kLayout);
    Curve curve;
    curve.wavelength = {0, 1, 2};
    curve.values = {0, 60, 10};
    DrawCurve(machine.graphics, curve.wavelength, curve.values, count, 1);
    EXPECT_EQ(SetDots(machine.graphics), (DotSet{{149, 229}})) << count;
  }
}

TEST(DrawCurve, IsOneUnbrokenLineThroughThePointsInSlotOrder) {
  test::TestMachine machine;
  SetUpGraphScreen(machine.console, kLayout);
  Curve curve;
  // A gap between 1.2 and 2.0 micrometres is bridged by one segment; the
  // last point goes back left, as slot order says.
  const float wavelengths[] = {0.5f, 0.8f, 1.2f, 2.0f, 2.5f, 1.5f};
  const float percents[] = {30, 80, 45, 100, 20, 60};
  for (int i = 0; i < 6; ++i) {
    curve.wavelength[i + 1] = wavelengths[i];
    curve.values[i + 1] = percents[i];
  }
  DrawCurve(machine.graphics, curve.wavelength, curve.values, 6, 1);
  const DotSet dots = SetDots(machine.graphics);
  EXPECT_TRUE(Connected(dots));
  for (int i = 1; i <= 6; ++i) {
    const DotPoint d = machine.graphics.ToDot(curve.wavelength[i] * 15 / 3 + 5,
                                              curve.values[i] * 12 / 120 + 3.5f);
    EXPECT_TRUE(dots.count({d.x, d.y})) << "point " << i;
  }
  // Nothing else: the same plane drawn segment by segment.
  GraphicsPlane segments;
  segments.SetViewPort(0, 0, 639, 399);
  segments.SetWorldWindow({3, 1, 33, 21});
  for (int i = 1; i < 6; ++i)
    segments.Line(curve.wavelength[i] * 15 / 3 + 5, curve.values[i] * 12 / 120 + 3.5f,
                  curve.wavelength[i + 1] * 15 / 3 + 5, curve.values[i + 1] * 12 / 120 + 3.5f);
  EXPECT_EQ(SetDots(segments), dots);
}

TEST(DrawCurve, NeverReadsPastTheEndOfTheValues) {
  test::TestMachine machine;
  SetUpGraphScreen(machine.console, kLayout);
  std::array<float, 1152> wavelength{};
  std::array<float, 801> hull{};
  for (int i = 1; i <= 1151; ++i) wavelength[i] = 0.5f + static_cast<float>(i) * 0.002f;
  hull.fill(50);
  // The hull holds 800 points; a larger count stops at its last slot.
  DrawCurve(machine.graphics, wavelength, hull, 1000, 1);
  const DotPoint last = machine.graphics.ToDot(wavelength[800] * 15 / 3 + 5, 50 * 12 / 120.0f + 3.5f);
  const DotPoint beyond = machine.graphics.ToDot(wavelength[801] * 15 / 3 + 5, 50 * 12 / 120.0f + 3.5f);
  EXPECT_TRUE(machine.graphics.Dot(last.x, last.y));
  EXPECT_FALSE(machine.graphics.Dot(beyond.x + 1, beyond.y));
}

}  // namespace
}  // namespace litvis
