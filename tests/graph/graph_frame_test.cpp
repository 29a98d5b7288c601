// The graph frame: the dots of its boxes and ticks, and where its numbers
// and captions stand on the text screen.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "support/test_support.h"

namespace litvis {
namespace {

// Checks what DrawGraphFrame leaves on a fresh TestMachine, on the graphics plane and on the text
// screen. The dot test builds the expected dots from world coordinates and compares them with the
// plane in both directions. The text tests build expected rows from column and text pairs and
// compare them with the screen. DrawFrame sets up the graph screen before drawing, and the world
// coordinates can be turned into dots only after that.
const GraphLayout kLayout{639, 399, 3, 1, 30, 20};

using DotSet = std::set<std::pair<int, int>>;

// The dots of a horizontal or vertical run between two dots, ends included.
void AddRun(DotSet& dots, DotPoint a, DotPoint b) {
  // A failed ASSERT leaves only this helper, so the calling test carries on without the run.
  ASSERT_TRUE(a.x == b.x || a.y == b.y);
  for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x)
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) dots.insert({x, y});
}

void AddWorldRun(DotSet& dots, const GraphicsPlane& plane, float x1, float y1, float x2,
                 float y2) {
  AddRun(dots, plane.ToDot(x1, y1), plane.ToDot(x2, y2));
}

void AddBox(DotSet& dots, const GraphicsPlane& plane, float x1, float y1, float x2, float y2) {
  AddWorldRun(dots, plane, x1, y1, x2, y1);
  AddWorldRun(dots, plane, x2, y1, x2, y2);
  AddWorldRun(dots, plane, x2, y2, x1, y2);
  AddWorldRun(dots, plane, x1, y2, x1, y1);
}

DotSet SetDots(const GraphicsPlane& plane) {
  DotSet dots;
  for (int y = 0; y < GraphicsPlane::kHeight; ++y)
    for (int x = 0; x < GraphicsPlane::kWidth; ++x)
      if (plane.Dot(x, y)) dots.insert({x, y});
  return dots;
}

// The sample number has 20 characters on purpose: the row 2 expectation holds just its first ten,
// which end in column 27, right before the measurement caption at 28.
void DrawFrame(test::TestMachine& machine, std::int16_t verticalScale,
               const std::string& comment = "flat test spectrum") {
  SetUpGraphScreen(machine.console, kLayout);
  DrawGraphFrame(machine.console, kLayout, "FLAT3", "ABCDEFGHIJKLMNOPQRST", comment,
                 verticalScale);
}

TEST(DrawGraphFrame, SetsTheDotsOfBothBoxesAndEveryTickAndNoOthers) {
  test::TestMachine machine;
  // Dots left from an earlier graph are cleared first.
  machine.graphics.SetDot(600, 300);
  DrawFrame(machine, 1);
  const GraphicsPlane& plane = machine.graphics;

  DotSet expected;
  AddBox(expected, plane, 5, 3.5f, 20, 15.5f);
  AddBox(expected, plane, 5, 16.5f, 20, 18.5f);
  // Wavelength w stands at x = 5 + 5w, so these are 0.5 to 3.0 in steps of 0.5; the last falls on
  // the right edge of the boxes.
  for (float x : {7.5f, 10.0f, 12.5f, 15.0f, 17.5f, 20.0f}) {
    AddWorldRun(expected, plane, x, 3.5f, x, 3.7f);    // up from the bottom edge
    AddWorldRun(expected, plane, x, 15.5f, x, 15.3f);  // down from the top edge
    AddWorldRun(expected, plane, x, 18.5f, x, 18.3f);  // down from the strip's top
  }
  for (float y : {3.5f, 5.5f, 7.5f, 9.5f, 11.5f, 13.5f, 15.5f, 16.5f, 17.5f, 18.5f}) {
    AddWorldRun(expected, plane, 5, y, 5.2f, y);
    AddWorldRun(expected, plane, 20, y, 19.8f, y);
  }

  // The boxes as dots: plot area (43, 349)-(362, 110), strip (43, 90)-(362, 50).
  EXPECT_TRUE(plane.Dot(43, 349) && plane.Dot(362, 110) && plane.Dot(43, 110));
  EXPECT_TRUE(plane.Dot(43, 90) && plane.Dot(362, 50) && plane.Dot(200, 50));
  EXPECT_FALSE(plane.Dot(600, 300));
  const DotSet actual = SetDots(plane);
  for (const auto& dot : expected)
    EXPECT_TRUE(actual.count(dot)) << "missing " << dot.first << ", " << dot.second;
  for (const auto& dot : actual)
    EXPECT_TRUE(expected.count(dot)) << "stray " << dot.first << ", " << dot.second;
}

// A row of the screen from the texts that start at given columns.
std::string RowOf(std::vector<std::pair<int, std::string>> items) {
  std::string row;
  for (const auto& [column, text] : items) {
    // Columns count from 1. Padding up to the column keeps replace within the string, and replace
    // then overwrites or extends the row as needed.
    if (row.size() < static_cast<std::size_t>(column - 1)) row.resize(column - 1, ' ');
    row.replace(column - 1, text.size(), text);
  }
  return row;
}

struct ScaleCase {
  std::int16_t verticalScale;
  // Entry i is 20 * i / verticalScale, right-aligned to three characters; entry 3 is 60 at scale 1
  // and 30 at scale 2.
  const char* numbers[7];  // reflectance numbers for j = 0, 2, ... 12
};

const ScaleCase kScales[] = {
    {1, {"  0", " 20", " 40", " 60", " 80", "100", "120"}},
    {2, {"  0", " 10", " 20", " 30", " 40", " 50", " 60"}},
};

TEST(DrawGraphFrame, WritesNumbersAndCaptionsOnTheirRowsAtBothScales) {
  for (const ScaleCase& scale : kScales) {
    SCOPED_TRACE(scale.verticalScale);
    test::TestMachine machine;
    DrawFrame(machine, scale.verticalScale);
    // The strip's 100, 50 and 0 on rows 4 to 6 stay the same at both scales; only the reflectance
    // numbers change.
    const std::vector<std::string> expected = {
        /* 1 */ "",
        /* 2 */ RowOf({{5, "Sample no. : ABCDEFGHIJ"}, {28, "Measurement no. : FLAT3"}}),
        /* 3 */ RowOf({{5, "Comment : flat test spectrum"}}),
        /* 4 */ RowOf({{3, "100"}}),
        /* 5 */ RowOf({{3, " 50"}}),
        /* 6 */ RowOf({{3, "  0"}}),
        /* 7 */
        RowOf({{3, scale.numbers[6]}, {11, "0.5"}, {17, "1.0"}, {24, "1.5"}, {31, "2.0"},
               {37, "2.5"}, {44, "3.0"}}),
        /* 8 */ "",
        /* 9 */ RowOf({{3, scale.numbers[5]}}),
        /* 10 */ "",
        /* 11 */ "",
        /* 12 */ RowOf({{3, scale.numbers[4]}}),
        /* 13 */ "",
        /* 14 */ RowOf({{3, scale.numbers[3]}}),
        /* 15 */ "",
        /* 16 */ "",
        /* 17 */ RowOf({{3, scale.numbers[2]}}),
        /* 18 */ "",
        /* 19 */ RowOf({{3, scale.numbers[1]}}),
        /* 20 */ "",
        /* 21 */ "",
        /* 22 */ RowOf({{3, scale.numbers[0]}}),
        /* 23 */ RowOf({{15, "Wave length (micro meter)"}}),
        /* 24 */ "",
        /* 25 */ "",
    };
    for (int r = 1; r <= 25; ++r) {
      std::string want = expected[r - 1];
      while (!want.empty() && want.back() == ' ') want.pop_back();
      EXPECT_EQ(machine.Row(r), want) << "row " << r;
    }
    // After the comment line the cursor stands at the start of row 4.
    EXPECT_EQ(machine.text.Row(), 4);
    EXPECT_EQ(machine.text.Column(), 1);
  }
}

TEST(DrawGraphFrame, CommentLineForEmptyAndLongComments) {
  {
    test::TestMachine machine;
    DrawFrame(machine, 1, "");
    // RowBytes keeps trailing blanks, so the full width is compared: 14 columns up to the
    // caption's end plus 66 blanks make 80.
    EXPECT_EQ(machine.text.RowBytes(3), RowOf({{5, "Comment : "}}) + std::string(66, ' '));
  }
  {
    test::TestMachine machine;
    std::string comment;
    for (int i = 0; i < 60; ++i) comment += static_cast<char>('a' + i % 26);
    DrawFrame(machine, 1, comment);
    const std::string_view row = machine.text.RowBytes(3);
    EXPECT_EQ(row.substr(4, 10), "Comment : ");
    EXPECT_EQ(row.substr(14, 60), comment);  // columns 15 to 74
    EXPECT_EQ(row.substr(74), std::string(6, ' '));
  }
}

TEST(DrawGraphFrame, LeavesTextOutsideItsItemsAlone) {
  test::TestMachine machine;
  // Set-up clears the text, so it must come before the Print; calling DrawFrame here would wipe
  // the word. Row 10 holds no frame text.
  SetUpGraphScreen(machine.console, kLayout);
  machine.console.Locate(10, 30);
  machine.console.Print("kept");
  DrawGraphFrame(machine.console, kLayout, "M1", "S1", "", 1);
  EXPECT_EQ(machine.Row(10), RowOf({{30, "kept"}}));
}

}  // namespace
}  // namespace litvis
