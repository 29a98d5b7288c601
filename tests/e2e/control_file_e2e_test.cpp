// Loading the control file as a user sees it, in transcript mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace litvis {
namespace {

using test::Fixture;
using test::RunLitvis;
using test::SplitScreens;

// Runs the real program over control-disk fixtures and checks the exit status, standard error and
// the screens it leaves. Both tests hand a fixture path through Args to RunLitvis and cut the
// transcript up with SplitScreens. Disks that load are judged by Row at fixed rows of the first
// screen; disks that fail are judged by text in the last one, since the error report ends the run.
std::vector<std::string> Args(const std::filesystem::path& disk) {
  return {"--display", "transcript", "--drive", disk.string()};
}

// Row r (1..25) of a transcript screen; row 0 is its header.
std::string Row(const std::string& screen, int r) {
  std::size_t pos = 0;
  // Each pass steps just past one newline, so r = 2 lands behind the header and row 1. The screen
  // must hold at least r newlines, because npos + 1 wraps round to 0.
  for (int i = 0; i < r; ++i) pos = screen.find('\n', pos) + 1;
  return screen.substr(pos, screen.find('\n', pos) - pos);
}

TEST(ControlFileE2eTest, ProgressLineStandsOnRow23AtTheDiskSwap) {
  struct Case {
    const char* disk;
    const char* progress;
    int promptRow;
  };
  // With a single record no progress line is written, and the prompt follows
  // the banner directly.
  for (const Case& c : {Case{"control/three_merge", " Reading control file --- 1", 24},
                        Case{"control/separated", " Reading control file --- 2", 24},
                        Case{"control/distinct130", " Reading control file --- 119", 24},
                        Case{"control/single", "", 16}}) {
    // Enter answers the disk swap and -1 ends the session, so a good control file gives status 0.
    const auto r = RunLitvis(Args(Fixture(c.disk)), "\n-1\n");
    EXPECT_EQ(r.status, 0) << c.disk << r.err;
    const auto screens = SplitScreens(r.out);
    ASSERT_FALSE(screens.empty()) << c.disk;
    EXPECT_EQ(Row(screens[0], 23), c.progress) << c.disk;
    EXPECT_EQ(Row(screens[0], c.promptRow), "Remove Control Disk and insert Data Disk to drive B:")
        << c.disk;
  }
}

TEST(ControlFileE2eTest, ErrorsEndTheRunWithTheirReportAndStatus1) {
  // An empty folder stands for a disk without litvis.cnt; it must outlive the runs below.
  test::TempDir noControlFile;
  struct Case {
    std::filesystem::path disk;
    const char* message;
  };
  const Case cases[] = {
      {Fixture("control/empty_line_after"), "Input past end of file"},
      {Fixture("control/blank_after"), "Input past end of file"},
      {Fixture("control/integer_overflow"), "Overflow"},
      {Fixture("control/type_mismatch"), "Type mismatch"},
      {noControlFile.Path(), "File not found"},
  };
  for (const Case& c : cases) {
    const auto r = RunLitvis(Args(c.disk), "\n");
    EXPECT_EQ(r.status, 1) << c.disk;
    const std::string report = std::string(c.message) + " in b:litvis.cnt";
    EXPECT_EQ(r.err, "litvis: " + report + "\n") << c.disk;
    const auto screens = SplitScreens(r.out);
    ASSERT_FALSE(screens.empty()) << c.disk;
    const std::string& last = screens.back();
    // The newlines round the report pin it to a whole row of the screen, where it stands without
    // the "litvis: " prefix of standard error.
    EXPECT_NE(last.find("\n" + report + "\n"), std::string::npos) << last;
    EXPECT_NE(last.find("\nHit any key to return to system\n"), std::string::npos) << last;
  }
}

}  // namespace
}  // namespace litvis
