// Where graph text lands: world positions to text cells, with the clamps and
// the rounding of halves to even.

#include <gtest/gtest.h>

#include "graph/graph.h"
#include "support/test_support.h"

namespace litvis {
namespace {

const GraphLayout kLayout{639, 399, 3, 1, 30, 20};

struct Placement {
  const char* what;
  float x;
  float y;
  int row;
  int column;
};

const Placement kPlacements[] = {
    // The worked examples of the text conversion.
    {"heading", 25, 19.5f, 2, 59},
    {"second row of the table", 25, 17.9f, 4, 59},
    {"zero of the reflectance axis", 4, 3.4f, 22, 3},
    {"first wavelength number", 7, 15.5f, 7, 11},
    {"axis title", 8.75f, 2.3f, 23, 15},
    {"comment line", 5, 18.6f, 3, 5},
    // Every text item of the frame.
    {"wavelength 1.0", 9.5f, 15.5f, 7, 17},
    {"wavelength 1.5", 12, 15.5f, 7, 24},
    {"wavelength 2.0", 14.5f, 15.5f, 7, 31},
    {"wavelength 2.5", 17, 15.5f, 7, 37},
    {"wavelength 3.0", 19.5f, 15.5f, 7, 44},
    {"reflectance j=2", 4, 5.4f, 19, 3},
    {"reflectance j=4", 4, 7.4f, 17, 3},
    {"reflectance j=6", 4, 9.4f, 14, 3},
    {"reflectance j=8", 4, 11.4f, 12, 3},
    {"reflectance j=10", 4, 13.4f, 9, 3},
    {"reflectance j=12", 4, 15.4f, 7, 3},
    {"strip 0", 4, 15.7f, 6, 3},
    {"strip 50", 4, 16.7f, 5, 3},
    {"strip 100", 4, 17.7f, 4, 3},
    {"sample line", 5, 19.1f, 2, 5},
    {"measurement line", 13.5f, 19.1f, 2, 28},
    // The absorption table.
    {"column line", 25, 18.7f, 3, 59},
    {"table line 1", 25, 19.5f + 2 * -0.8f, 4, 59},
    {"table line 20", 25, 19.5f + 21 * -0.8f, 23, 59},
    // A reflectance tick: the text goes on the row above the drawn dot.
    {"y 9.5", 4, 9.5f, 14, 3},
    // Clamps to columns 1..80 and rows 1..24.
    {"x just below 3.5", 3.49f, 10, 13, 1},
    {"x at the left edge", 3, 10, 13, 1},
    {"x far left", -1000, 10, 13, 1},
    {"x at the right edge", 33, 10, 13, 80},
    {"x far right", 1000, 10, 13, 80},
    {"y at 20", 10, 20, 1, 19},
    {"y far above", 10, 1000, 1, 19},
    {"y just below 1.95", 10, 1.94f, 24, 19},
    {"y at the bottom edge", 10, 1, 24, 19},
    {"y far below", 10, -1000, 24, 19},
    // Exact halves go to the even neighbour: column 33.5, 36.5; row 6.5, 9.5.
    {"column 33.5", 15.58216f, 10, 13, 34},
    {"column 36.5", 16.7089195f, 10, 13, 36},
    {"row 6.5", 10, 15.5889721f, 6, 19},
    {"row 9.5", 10, 13.1829567f, 10, 19},
    {"row 23.5", 10, 1.95488632f, 24, 19},
};

TEST(LocateAtGraph, PutsTheCursorOnTheCellOfEveryPosition) {
  for (const Placement& p : kPlacements) {
    test::TestMachine machine;
    LocateAtGraph(machine.console, kLayout, p.x, p.y);
    EXPECT_EQ(machine.text.Row(), p.row) << p.what;
    EXPECT_EQ(machine.text.Column(), p.column) << p.what;
  }
}

TEST(LocateAtGraph, NoPositionReachesTheLastRow) {
  test::TestMachine machine;
  for (float y = -5; y <= 25; y += 0.01f) {
    LocateAtGraph(machine.console, kLayout, 10, y);
    ASSERT_GE(machine.text.Row(), 1) << y;
    ASSERT_LE(machine.text.Row(), 24) << y;
  }
}

}  // namespace
}  // namespace litvis
