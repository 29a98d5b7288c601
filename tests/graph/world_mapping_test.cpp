// The graph's world window on the graphics plane: where world points land
// and how lines that leave the screen are cut.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "graph/graph.h"
#include "support/test_support.h"

namespace litvis {
namespace {

const GraphLayout kLayout{639, 399, 3, 1, 30, 20};

struct Mapping {
  float x;
  float y;
  DotPoint dot;
};

const Mapping kMappings[] = {
    {3, 21, {0, 0}},      {33, 1, {639, 399}},   {5, 3.5f, {43, 349}},
    {20, 15.5f, {362, 110}}, {5, 16.5f, {43, 90}}, {20, 18.5f, {362, 50}},
    // y = 9.5 lands on dot row 229, in text row 15.
    {4, 9.5f, {21, 229}},
};

TEST(WorldMapping, WorldPointsLandOnTheirDots) {
  test::TestMachine machine;
  SetUpGraphScreen(machine.console, kLayout);
  for (const Mapping& m : kMappings) {
    EXPECT_EQ(machine.graphics.ToDot(m.x, m.y), m.dot) << m.x << ", " << m.y;
    machine.graphics.Clear();
    machine.graphics.PSet(m.x, m.y);
    EXPECT_TRUE(machine.graphics.Dot(m.dot.x, m.dot.y)) << m.x << ", " << m.y;
  }
}

TEST(WorldMapping, SetUpSelectsGraphModeAndClearsTheText) {
  test::TestMachine machine;
  machine.console.Locate(10, 10);
  machine.console.Print("left over");
  SetUpGraphScreen(machine.console, kLayout);
  EXPECT_EQ(machine.console.Mode(), ScreenMode::kGraph);
  EXPECT_TRUE(machine.graphics.ViewPortActive());
  EXPECT_TRUE(machine.graphics.WorldWindowActive());
  EXPECT_EQ(machine.Row(10), "");
  EXPECT_EQ(machine.text.Row(), 1);
  EXPECT_EQ(machine.text.Column(), 1);
}

int CountDots(const GraphicsPlane& plane) {
  int count = 0;
  for (int y = 0; y < GraphicsPlane::kHeight; ++y)
    for (int x = 0; x < GraphicsPlane::kWidth; ++x) count += plane.Dot(x, y) ? 1 : 0;
  return count;
}

TEST(WorldMapping, ALineLeavingTheScreenIsCutAtTheEdge) {
  test::TestMachine machine;
  SetUpGraphScreen(machine.console, kLayout);
  // From (20, 11) far past the right edge: dots 362..639 of row 199.5 -> 200.
  machine.graphics.Line(20, 11, 100, 11);
  const DotPoint start = machine.graphics.ToDot(20, 11);
  for (int x = start.x; x < GraphicsPlane::kWidth; ++x)
    EXPECT_TRUE(machine.graphics.Dot(x, start.y)) << x;
  EXPECT_EQ(CountDots(machine.graphics), GraphicsPlane::kWidth - start.x);

  // A steep line leaving through the top: one dot per row from the start up
  // to row 0, nothing wraps to the bottom of the screen.
  machine.graphics.Clear();
  machine.graphics.Line(10, 11, 10.5f, 40);
  const DotPoint from = machine.graphics.ToDot(10, 11);
  for (int y = 0; y <= from.y; ++y) {
    int inRow = 0;
    for (int x = 0; x < GraphicsPlane::kWidth; ++x) inRow += machine.graphics.Dot(x, y) ? 1 : 0;
    EXPECT_EQ(inRow, 1) << y;
  }
  EXPECT_EQ(CountDots(machine.graphics), from.y + 1);
}

// An end point millions of dots away still gives the line its own slope on
// the screen: the visible part is where the whole line would pass.
TEST(WorldMapping, ALineToAFarPointKeepsItsSlope) {
  struct FarLine {
    float x1, y1, x2, y2;
    double slope;  // dot rows per dot column
  };
  const FarLine lines[] = {
      {0, 0, 4.0e6f, 2.0e6f, 0.5},
      {0, 399, 3.0e7f, 399 - 1.0e7f, -1.0 / 3.0},
      {639, 0, 639 - 8.0e6f, 2.0e6f, -0.25},
  };
  for (const FarLine& l : lines) {
    GraphicsPlane plane;
    plane.Line(l.x1, l.y1, l.x2, l.y2);
    const int step = l.x2 > l.x1 ? 1 : -1;
    for (int x = static_cast<int>(l.x1); x >= 0 && x < GraphicsPlane::kWidth; x += step) {
      const double y = l.y1 + l.slope * (x - l.x1);
      const int row = static_cast<int>(std::lround(y));
      const bool near = plane.Dot(x, row) || plane.Dot(x, row - 1) || plane.Dot(x, row + 1);
      ASSERT_TRUE(near) << "from " << l.x1 << ", " << l.y1 << ": column " << x << " row " << y;
    }
    // Nothing but the line: one dot per column at these slopes.
    EXPECT_EQ(CountDots(plane), GraphicsPlane::kWidth) << l.x1 << ", " << l.y1;
  }

  // A far line that passes nowhere near the screen draws nothing, though
  // both its ends lie beyond opposite corners.
  GraphicsPlane missed;
  missed.Line(2.0e6f, 5.0e6f, -5.0e6f, -2.0e6f);
  EXPECT_EQ(CountDots(missed), 0);

  // The same in the graph's world window, with a world point far to the
  // upper right in the direction of (20, 15.5) seen from (5, 3.5).
  test::TestMachine machine;
  SetUpGraphScreen(machine.console, kLayout);
  machine.graphics.Line(5, 3.5f, 5 + 15 * 1.0e5f, 3.5f + 12 * 1.0e5f);
  machine.graphics.Line(5, 3.5f, 20, 15.5f);
  GraphicsPlane near;
  near.SetViewPort(0, 0, 639, 399);
  near.SetWorldWindow({3, 1, 33, 21});
  near.Line(5, 3.5f, 20, 15.5f);
  // Inside the plot area the far line lies on the near one, give or take a dot.
  for (int x = 43; x <= 362; ++x) {
    int nearRow = -1;
    for (int y = 0; y < GraphicsPlane::kHeight; ++y)
      if (near.Dot(x, y)) nearRow = y;
    ASSERT_GE(nearRow, 0) << x;
    int farDots = 0;
    for (int y = 0; y < GraphicsPlane::kHeight; ++y)
      if (machine.graphics.Dot(x, y) && std::abs(y - nearRow) > 1) ++farDots;
    EXPECT_EQ(farDots, 0) << "column " << x;
  }
}

}  // namespace
}  // namespace litvis
