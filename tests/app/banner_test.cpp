/*
 * Draws the banner on a test machine's console and reads the text screen back to check the cursor,
 * the frame, the fixed lines and the columns where text begins and ends. Each test builds its own
 * machine, so none depends on what another left on the screen.
 */
#include "app/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace litvis {
namespace {

using test::TestMachine;

// Column c (1-based) of row r.
char At(const TestMachine& machine, int row, int column) {
  return static_cast<char>(machine.text.Cell(row, column));
}

// First and last non-blank column between the frame's asterisks.
std::pair<int, int> TextSpan(const TestMachine& machine, int row) {
  // Columns start at 1, so 0 can stand for "nothing found": a row that is blank between the
  // asterisks gives {0, 0}.
  int first = 0;
  int last = 0;
  for (int c = 2; c <= 73; ++c) {
    if (At(machine, row, c) != ' ') {
      if (first == 0) first = c;
      last = c;
    }
  }
  return {first, last};
}

TEST(BannerTest, FillsRows1To15AndLeavesTheCursorOnRow16) {
  TestMachine machine;
  ShowBanner(machine.console);
  EXPECT_EQ(machine.text.Row(), 16);
  EXPECT_EQ(machine.text.Column(), 1);
}

TEST(BannerTest, EveryFramedLineIs74WideWithAsterisksInColumns1And74) {
  TestMachine machine;
  ShowBanner(machine.console);
  for (int row = 1; row <= 13; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(machine.Row(row).size(), 74u);
    EXPECT_EQ(At(machine, row, 1), '*');
    EXPECT_EQ(At(machine, row, 74), '*');
  }
  EXPECT_EQ(machine.Row(1), std::string(74, '*'));
  EXPECT_EQ(machine.Row(13), std::string(74, '*'));
  EXPECT_EQ(machine.Row(14), "");
  EXPECT_EQ(machine.Row(15), "");
}

TEST(BannerTest, KeepsTheGivenLinesWordForWord) {
  TestMachine machine;
  ShowBanner(machine.console);
  EXPECT_EQ(machine.Row(2),
            "*   LITVIS --- Spectra display software for                              *");
  // The comparison is exact, the spelling "pasonal" included, so a change to the banner's wording
  // must be made here too.
  EXPECT_EQ(machine.Row(3),
            "*      rocks and minerals on pasonal computer                            *");
  EXPECT_EQ(machine.Row(5),
            "*   Please refer:                                                        *");
  for (int row : {4, 8, 11}) EXPECT_EQ(machine.Row(row), "*" + std::string(72, ' ') + "*");
}

TEST(BannerTest, PlacesTheReferenceAttributionAndFurtherLines) {
  TestMachine machine;
  ShowBanner(machine.console);
  // Columns count the frame: a first column of 7 means the asterisk and then five blanks.
  EXPECT_EQ(TextSpan(machine, 6).first, 7);
  EXPECT_EQ(TextSpan(machine, 7).first, 9);
  EXPECT_EQ(TextSpan(machine, 9), std::make_pair(3, 71));
  // A last column of 72 leaves one blank, column 73, before the closing asterisk.
  EXPECT_EQ(TextSpan(machine, 10).second, 72);
  EXPECT_EQ(TextSpan(machine, 12).second, 72);
}

}  // namespace
}  // namespace litvis
