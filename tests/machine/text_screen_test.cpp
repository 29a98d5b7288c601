/*
 * Drives a text screen of 25 rows by 80 columns through writes, line ends and cursor moves, then
 * reads back cells, row text, cursor position and scroll count. Rows and columns count from 1. No
 * screen is shared between tests, but within one each write starts where the previous call left
 * the cursor, so the order of calls decides the result.
 */
#include "machine/text_screen.h"

#include <gtest/gtest.h>

#include "machine/run_time_error.h"

namespace litvis {
namespace {

// Drops trailing blanks only, so an untouched row gives "" and leading blanks still count as
// columns.
std::string Trimmed(const TextScreen& s, int row) {
  std::string r(s.RowBytes(row));
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

TEST(TextScreenTest, WritingWrapsAfterColumn80AndLineEndGoesToColumn1) {
  TextScreen s;
  s.Write(std::string(80, 'a'));
  // The wrap is pending until the next byte: a line end right after a full
  // row does not leave an empty row.
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 81);
  s.Write("bc");
  EXPECT_EQ(Trimmed(s, 2), "bc");
  EXPECT_EQ(s.Row(), 2);
  EXPECT_EQ(s.Column(), 3);
  s.NewLine();
  EXPECT_EQ(s.Row(), 3);
  EXPECT_EQ(s.Column(), 1);
}

TEST(TextScreenTest, WritingOverwritesAtTheCursor) {
  TextScreen s;
  s.Write("abcdef");
  s.Locate(1, 3);
  s.Write("XY");
  EXPECT_EQ(Trimmed(s, 1), "abXYef");
}

TEST(TextScreenTest, LineEndAndWritesPastRow25ScrollUp) {
  TextScreen s;
  // Placing each row with Locate instead of NewLine means nothing scrolls before the line end
  // below.
  for (int r = 1; r <= 25; ++r) {
    s.Locate(r, 1);
    s.Write("row" + std::to_string(r));
  }
  s.NewLine();
  EXPECT_EQ(Trimmed(s, 1), "row2");
  EXPECT_EQ(Trimmed(s, 24), "row25");
  EXPECT_EQ(Trimmed(s, 25), "");
  EXPECT_EQ(s.Row(), 25);
  s.Locate(25, 79);
  s.Write("xyz");  // z wraps past the last row
  // Index 78 is column 79: x and y filled columns 79 and 80 of row 25, and the scroll caused by z
  // moved them up to row 24.
  EXPECT_EQ(Trimmed(s, 24).substr(78), "xy");
  EXPECT_EQ(Trimmed(s, 25), "z");
  EXPECT_EQ(s.ScrollCount(), 2);
}

TEST(TextScreenTest, ClearBlanksEverythingAndHomes) {
  TextScreen s;
  s.Locate(10, 10);
  s.Write("text");
  s.Clear();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Trimmed(s, r), "");
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 1);
}

TEST(TextScreenTest, LocateOutsideTheScreenIsIllegal) {
  const struct {
    int row, column;
    bool legal;
  } cases[] = {{1, 1, true},  {25, 80, true}, {0, 1, false},  {1, 0, false},
               {26, 1, false}, {1, 81, false}, {-1, 5, false}, {12, 40, true}};
  for (const auto& c : cases) {
    // A new screen for each case keeps one position from affecting the next.
    TextScreen s;
    if (c.legal) {
      EXPECT_NO_THROW(s.Locate(c.row, c.column));
    } else {
      try {
        s.Locate(c.row, c.column);
        ADD_FAILURE() << c.row << "," << c.column;
      } catch (const RunTimeError& e) {
        EXPECT_EQ(e.Message(), "Illegal function call");
      }
    }
  }
}

}  // namespace
}  // namespace litvis

namespace litvis {
namespace {

TEST(TextScreenTest, ADoubleByteCharacterNeverSplitsOverTwoRows) {
  TextScreen s;
  s.Locate(1, 79);
  s.Write("a\x83\x4A" "b");  // KA would start in column 80
  EXPECT_EQ(s.Cell(1, 79), 'a');
  EXPECT_EQ(s.Cell(1, 80), ' ');
  EXPECT_EQ(s.Cell(2, 1), 0x83);
  EXPECT_EQ(s.Cell(2, 2), 0x4A);
  EXPECT_EQ(s.Cell(2, 3), 'b');
  // One that fits in columns 79 and 80 stays on its row.
  s.Locate(3, 79);
  s.Write("\x83\x4A");
  EXPECT_EQ(s.Cell(3, 79), 0x83);
  EXPECT_EQ(s.Cell(3, 80), 0x4A);
  // The pair ends exactly at column 80, so the cursor has not yet moved to row 4.
  EXPECT_EQ(s.Row(), 3);
}

}  // namespace
}  // namespace litvis
