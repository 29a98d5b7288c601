/*
 * Pins the exact text of the line diff on short inputs, hunk headers included, and checks that a
 * screen is rendered as 25 trimmed rows.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <string>

namespace litvis::test {
namespace {

TEST(GoldenDiffTest, ShowsTheChangedLinesWithContextAndLineNumbers) {
  const std::string expected = "a\nb\nc\nd\ne\nf\ng\n";
  const std::string actual = "a\nb\nc\nD\ne\nf\ng\n";
  EXPECT_EQ(LineDiff(expected, actual),
            "@@ expected line 2, actual line 2 @@\n"
            " b\n c\n-d\n+D\n e\n f\n");
}

TEST(GoldenDiffTest, MarksTrailingBlanksAndAddedLines) {
  EXPECT_EQ(LineDiff("x\n", "x  \ny\n"),
            "@@ expected line 1, actual line 1 @@\n"
            "-x\n+x<2 trailing blanks>\n+y\n");
}

TEST(GoldenDiffTest, ScreenTextIs25RowsWithoutTrailingBlanks) {
  TextScreen screen;
  screen.Locate(2, 3);
  screen.Write("hi  ");
  const std::string text = ScreenText(screen);
  EXPECT_EQ(text, "\n  hi\n" + std::string(23, '\n'));
}

}  // namespace
}  // namespace litvis::test
