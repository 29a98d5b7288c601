// The graph's world window on the graphics plane: where world points land
// and how lines that leave the screen are cut.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace litvis
