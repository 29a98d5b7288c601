// The program as a user runs it, in transcript mode on the fixture disk.

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace litvis {
namespace {

using test::Fixture;
using test::RunLitvis;
using test::SplitScreens;

std::vector<std::string> Args() {
  return {"--display", "transcript", "--drive", Fixture("disk").string()};
}

// Row r (1..25) of a transcript screen.
std::string Row(const std::string& screen, int r) {
  std::size_t pos = 0;
  for (int i = 0; i < r; ++i) pos = screen.find('\n', pos) + 1;
  return screen.substr(pos, screen.find('\n', pos) - pos);
}

TEST(SpineE2eTest, DiskSwapPromptFollowsTheLoadingAndMinusOneEnds) {
  const auto r = RunLitvis(Args(), "\n-1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto screens = SplitScreens(r.out);
  ASSERT_EQ(screens.size(), 2u) << r.out;
  EXPECT_EQ(Row(screens[0], 0), "--- screen 1 text cursor 24,53 ---");
  EXPECT_EQ(Row(screens[0], 24), "Remove Control Disk and insert Data Disk to drive B:");
  EXPECT_EQ(Row(screens[1], 0).substr(0, 17), "--- screen 2 text");
  EXPECT_EQ(r.err, "");
}

TEST(SpineE2eTest, EndOfInputAtAnyWaitEndsLikeMinusOne) {
  for (const char* input : {"", "\n"}) {
    const auto r = RunLitvis(Args(), input);
    EXPECT_EQ(r.status, 0) << input;
  }
}

TEST(SpineE2eTest, CommaAtTheDiskSwapIsRefused) {
  const auto r = RunLitvis(Args(), "a,b\n\n-1\n");
  EXPECT_EQ(r.status, 0);
  const auto screens = SplitScreens(r.out);
  ASSERT_EQ(screens.size(), 3u);
  // The refused reply scrolled the screen: the echo, the message, the prompt again.
  EXPECT_EQ(Row(screens[1], 23), "Remove Control Disk and insert Data Disk to drive B:a,b");
  EXPECT_EQ(Row(screens[1], 24), "Redo from start");
  EXPECT_EQ(Row(screens[1], 25), "Remove Control Disk and insert Data Disk to drive B:");
}

TEST(SpineE2eTest, RunTimeErrorShowsTheReportWaitsForAKeyAndEndsWithStatus1) {
  // Entry 4 names a spectrum file that is not on the disk.
  const auto r = RunLitvis(Args(), "\n4\n\n\n\n\n\n\n\n\n\n");
  EXPECT_EQ(r.status, 1);
  const auto screens = SplitScreens(r.out);
  ASSERT_FALSE(screens.empty());
  const std::string& last = screens.back();
  EXPECT_NE(last.find("File not found in b:NOFILE.ref\n"), std::string::npos) << last;
  EXPECT_NE(last.find("\nHit any key to return to system\n"), std::string::npos) << last;
  EXPECT_EQ(r.err, "litvis: File not found in b:NOFILE.ref\n");
}

TEST(SpineE2eTest, MissingDisksAndFiles) {
  test::TempDir empty;
  auto r = RunLitvis({"--display", "transcript", "--drive", empty.Path().string()}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "litvis: File not found in b:litvis.cnt\n");
  r = RunLitvis({"--display", "transcript", "--drive", (empty.Path() / "none").string()}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "litvis: Disk not ready in b:litvis.cnt\n");
}

TEST(SpineE2eTest, SeparateDisksAreSwappedAtThePrompt) {
  // The control disk holds no spectra: choosing an entry before the swap
  // would fail, after it the data disk answers.
  test::TempDir tmp;
  std::filesystem::create_directory(tmp.Path() / "control");
  std::filesystem::copy(Fixture("disk") / "LITVIS.CNT", tmp.Path() / "control");
  const auto r = RunLitvis({"--display", "transcript", "--control-disk",
                            (tmp.Path() / "control").string(), "--data-disk",
                            Fixture("disk").string()},
                           "\n1\n\n\n\n\n\n\n-1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("graph"), std::string::npos);
}

TEST(SpineE2eTest, CommandLine) {
  auto r = RunLitvis({"--help"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: litvis"), std::string::npos);
  r = RunLitvis({"--version"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("litvis ", 0), 0u);
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus"}, {"--drive"}, {"--display", "paper"},
        {"--scale", "0"}, {"--control-disk", "x"}, {"--drive", "a", "--data-disk", "b"}}) {
    r = RunLitvis(bad, "");
    EXPECT_EQ(r.status, 2) << bad[0];
    EXPECT_EQ(r.err.rfind("litvis: ", 0), 0u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}

}  // namespace
}  // namespace litvis
