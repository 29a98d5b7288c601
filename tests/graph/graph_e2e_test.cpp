// Whole graph screens as a user sees them, from the real program in
// transcript mode on fixture disks; each screen is kept as a golden file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/png_image.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace litvis {
namespace {

using test::Fixture;

// Runs the program, picks entry `entry` and returns the first graph screen
// (its header line and 25 rows).
std::string GraphScreen(const std::string& disk, int entry,
                        const std::vector<std::string>& extraArgs = {}) {
  std::vector<std::string> args = {"--display", "transcript", "--drive",
                                   Fixture(disk).string()};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // Enter at the disk swap, the entry, then Enter through the record pages.
  const auto run = test::RunLitvis(args, "\n" + std::to_string(entry) + "\n\n\n\n\n\n\n");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& screen : test::SplitScreens(run.out))
    if (screen.find(" graph cursor ") < screen.find('\n')) return screen;
  ADD_FAILURE() << "no graph screen in\n" << run.out;
  return {};
}

// Row r (1..25) of a screen.
std::string Row(const std::string& screen, int r) {
  std::size_t pos = 0;
  for (int i = 0; i < r; ++i) pos = screen.find('\n', pos) + 1;
  return screen.substr(pos, screen.find('\n', pos) - pos);
}

const std::string kTableIndent(58, ' ');

TEST(GraphE2e, TwoBandSpectrumAtScale1) {
  const std::string screen = GraphScreen("disk", 1);
  EXPECT_TRUE(test::MatchesGolden("graph/scale_1_two_bands.txt", screen));
  EXPECT_EQ(Row(screen, 7).substr(0, 5), "  120");
  EXPECT_EQ(Row(screen, 24), " *** Hit enter key to continue or P to hardcopy print *** ?");
}

TEST(GraphE2e, DarkSpectrumAtScale2NumbersTheAxisTo60OnTheSameRows) {
  const std::string scale1 = GraphScreen("disk", 1);
  const std::string scale2 = GraphScreen("disk", 2);
  EXPECT_TRUE(test::MatchesGolden("graph/scale_2.txt", scale2));
  const struct {
    int row;
    const char* scale1;
    const char* scale2;
  } numbers[] = {{22, "  0", "  0"}, {19, " 20", " 10"}, {17, " 40", " 20"}, {14, " 60", " 30"},
                 {12, " 80", " 40"}, {9, "100", " 50"},  {7, "120", " 60"}};
  for (const auto& n : numbers) {
    EXPECT_EQ(Row(scale1, n.row).substr(2, 3), n.scale1) << n.row;
    EXPECT_EQ(Row(scale2, n.row).substr(2, 3), n.scale2) << n.row;
  }
}

TEST(GraphE2e, FlatSpectrumWithEmptyCommentHasNoBandAndNoHeading) {
  const std::string screen = GraphScreen("disk", 3);
  EXPECT_TRUE(test::MatchesGolden("graph/empty_comment_no_band.txt", screen));
  EXPECT_EQ(Row(screen, 3), "    Comment :");
  EXPECT_EQ(screen.find("Absorption"), std::string::npos);
}

TEST(GraphE2e, BandAt2Point2MicrometresIsListedWithItsDepth) {
  const std::string screen = GraphScreen("graph/disk", 1);
  EXPECT_TRUE(test::MatchesGolden("graph/band_at_2_2.txt", screen));
  EXPECT_EQ(Row(screen, 2).substr(58), "Absorption");
  EXPECT_EQ(Row(screen, 3).substr(58), "no.  wvl.  abs.");
  EXPECT_EQ(Row(screen, 4).substr(58), " 1 2.200  12.3");
  EXPECT_EQ(Row(screen, 5).size(), 5u);  // only the strip number 50
}

TEST(GraphE2e, TwentyFiveBandsFillRows4To23AndALongCommentRunsToColumn74) {
  const std::string screen = GraphScreen("graph/disk", 2);
  EXPECT_TRUE(test::MatchesGolden("graph/twenty_five_bands_long_comment.txt", screen));
  for (int k = 1; k <= 20; ++k) {
    const std::string number = (k < 10 ? " " : "") + std::to_string(k);
    EXPECT_EQ(Row(screen, k + 3).substr(58, 3), number + " ") << k;
  }
  EXPECT_EQ(Row(screen, 4).substr(58), " 1 2.347  27.0");
  EXPECT_EQ(Row(screen, 23).substr(58), "20 0.922   8.0");
  EXPECT_EQ(Row(screen, 24), " *** Hit enter key to continue or P to hardcopy print *** ?");
  // Columns 15 to 74 hold the comment, except where the table's column line
  // (columns 59 to 73) is written over it; its last character stays.
  const std::string comment = Row(screen, 3);
  EXPECT_EQ(comment.substr(4, 10), "Comment : ");
  EXPECT_EQ(comment.substr(14, 44), "twenty-five bands, 3 to 27 percent deep; six");
  EXPECT_EQ(comment.size(), 74u);
}

TEST(GraphE2e, ScreenshotsShowTheGraph) {
  test::TempDir tmp;
  const std::string screen = GraphScreen("disk", 1, {"--screenshots", tmp.Path().string()});
  const std::size_t number = screen.find("screen ") + 7;
  const int wait = std::stoi(screen.substr(number));
  char name[32];
  std::snprintf(name, sizeof name, "screen-%03d.png", wait);
  const GrayImage image = ReadPng(tmp.Path() / name);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  // The corners of the plot area and of the depth strip.
  for (const auto& [x, y] : {std::pair{43, 349}, {362, 110}, {43, 90}, {362, 50}})
    EXPECT_EQ(image.At(x, y), GrayImage::kWhite) << x << ", " << y;
}

}  // namespace
}  // namespace litvis
