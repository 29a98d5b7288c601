/*
 * Checks how AdvanceLine moves a PagePosition over a page with two columns, starting at 1 and 40,
 * of 23 rows each. The parameterised cases start from a given position and count, then compare the
 * stored position, the screen cursor, the prompts and whether old text was wiped. The layout tests
 * print lines between advances and show that placement follows the PagePosition, not the spot
 * where printing left the cursor. Replies have to be queued before the call that prompts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/record_pages.h"
#include "support/case_name.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace litvis {
namespace {

using test::TestMachine;

constexpr std::string_view kPagePrompt = " *** Hit enter key to continue ***";

// A count of 0 clears the page and goes home, a negative count prompts and stays put, and a
// positive count moves down that many rows. prompted and cleared are separate because going home
// clears without asking, while a hold asks without clearing.
struct AdvanceCase {
  const char* name;
  std::int16_t row;
  std::int16_t column;
  std::int16_t count;
  std::int16_t expectedRow;
  std::int16_t expectedColumn;
  bool prompted;
  bool cleared;
};

void PrintTo(const AdvanceCase& c, std::ostream* out) { *out << c.name; }

class AdvanceLineTest : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceLineTest, MovesToTheNextLinePosition) {
  const AdvanceCase& c = GetParam();
  TestMachine machine;
  // The reply is never examined: not even a reply that number input would
  // refuse is asked again.
  machine.keyboard.Add("1, two");
  // A marker for the clearing check: row 5 is empty afterwards only if the page was wiped.
  machine.console.Locate(5, 10);
  machine.console.Print("text already on the page");
  PagePosition position{c.row, c.column};

  AdvanceLine(machine.console, position, c.count);

  // Position and cursor have to agree: text is printed at the cursor, but the next advance counts
  // from the position.
  EXPECT_EQ(position.pageRow, c.expectedRow);
  EXPECT_EQ(position.pageColumn, c.expectedColumn);
  EXPECT_EQ(machine.text.Row(), c.expectedRow);
  EXPECT_EQ(machine.text.Column(), c.expectedColumn);
  const std::vector<std::string>& waits = machine.keyboard.Screens();
  ASSERT_EQ(waits.size(), c.prompted ? 1u : 0u);
  if (c.prompted) {
    // Shown on row 24 below the page, the cursor right after it.
    const std::vector<std::string> lines = test::golden_detail::SplitLines(waits[0]);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], "--- screen 1 text cursor 24,35 ---");
    EXPECT_EQ(lines[24], kPagePrompt);
    // The old page is still visible during the wait, so clearing has to come after the reply.
    EXPECT_EQ(lines[5], "         text already on the page");
  }
  EXPECT_EQ(machine.Row(5).empty(), c.cleared);
  // A page break wipes the screen after the reply, so the echoed reply can be looked for only
  // after a hold.
  if (!c.cleared && c.prompted) {
    EXPECT_EQ(machine.Row(24), std::string(kPagePrompt) + "1, two");
  }
}

// From row 22 a count of 2 gives 24, past the last row 23: in column 1 that leads to row 1 of
// column 40, in column 40 to a prompt and a fresh page at 1,1.
INSTANTIATE_TEST_SUITE_P(
    Positions, AdvanceLineTest,
    ::testing::Values(
        AdvanceCase{"start_clears_and_goes_home", 0, 0, 0, 1, 1, false, true},
        AdvanceCase{"start_in_mid_page", 12, 40, 0, 1, 1, false, true},
        AdvanceCase{"next_row", 5, 1, 1, 6, 1, false, false},
        AdvanceCase{"one_down_from_22_reaches_23", 22, 1, 1, 23, 1, false, false},
        AdvanceCase{"two_down_from_21_reaches_23", 21, 1, 2, 23, 1, false, false},
        AdvanceCase{"two_down_from_22_is_top_of_second_column", 22, 1, 2, 1, 40, false, false},
        AdvanceCase{"one_down_from_23_is_top_of_second_column", 23, 1, 1, 1, 40, false, false},
        AdvanceCase{"two_down_from_21_in_second_column", 21, 40, 2, 23, 40, false, false},
        AdvanceCase{"one_down_from_23_of_second_column_is_a_new_page", 23, 40, 1, 1, 1, true, true},
        AdvanceCase{"two_down_from_22_of_second_column_is_a_new_page", 22, 40, 2, 1, 1, true, true},
        AdvanceCase{"hold_in_second_column", 7, 40, -1, 7, 40, true, false},
        AdvanceCase{"hold_in_first_column", 3, 1, -1, 3, 1, true, false}),
    test::CaseName());

TEST(AdvanceLineLayoutTest, APageHolds46LinesAndThe47thFollowsThePrompt) {
  TestMachine machine;
  machine.keyboard.Add("");
  PagePosition position;
  AdvanceLine(machine.console, position, 0);
  for (int line = 1; line <= 47; ++line) {
    if (line > 1) AdvanceLine(machine.console, position, 1);
    machine.console.Print("line " + std::to_string(line));
    machine.console.NewLine();
    if (line == 46) {
      // A page that is exactly full has not asked anything yet.
      EXPECT_TRUE(machine.keyboard.Screens().empty());
    }
  }
  ASSERT_EQ(machine.keyboard.Screens().size(), 1u);
  const std::vector<std::string> page =
      test::golden_detail::SplitLines(machine.keyboard.Screens()[0]);
  EXPECT_EQ(page[1].substr(0, 6), "line 1");
  EXPECT_EQ(page[23].substr(0, 7), "line 23");
  EXPECT_EQ(page[1].substr(39), "line 24");
  EXPECT_EQ(page[23].substr(39), "line 46");
  EXPECT_EQ(machine.Row(1), "line 47");
  EXPECT_EQ(machine.Row(2), "");
}

// The letters fill columns 1 to 50. Row 23 plus 1 leads to row 1, column 40, so bb replaces
// columns 40 and 41 and the letters in 42 to 50 remain.
TEST(AdvanceLineLayoutTest, ALongFirstColumnLineIsOverwrittenBySecondColumnLines) {
  TestMachine machine;
  PagePosition position{23, 1};
  machine.console.Locate(1, 1);
  machine.console.Print(std::string(50, 'a'));
  machine.console.NewLine();
  AdvanceLine(machine.console, position, 1);
  machine.console.Print("bb");
  EXPECT_EQ(machine.Row(1), std::string(39, 'a') + "bb" + std::string(9, 'a'));
}

TEST(AdvanceLineLayoutTest, ALongSecondColumnLineWrapsPastColumn80) {
  TestMachine machine;
  PagePosition position{4, 40};
  AdvanceLine(machine.console, position, 1);
  // 41 characters fill columns 40 to 80; the other four go on at the start
  // of the next row, where the next first-column line will be written.
  machine.console.Print(std::string(45, 'b'));
  machine.console.NewLine();
  EXPECT_EQ(machine.Row(5), std::string(39, ' ') + std::string(41, 'b'));
  EXPECT_EQ(machine.Row(6), "bbbb");
  // The wrap has already moved the cursor off row 5, yet the advance counts from the stored row 5
  // and gives row 6.
  AdvanceLine(machine.console, position, 1);
  EXPECT_EQ(machine.text.Row(), 6);
  EXPECT_EQ(machine.text.Column(), 40);
}

}  // namespace
}  // namespace litvis
