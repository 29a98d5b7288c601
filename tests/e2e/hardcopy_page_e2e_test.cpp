// --hardcopy-page as a user runs it: the real binary at the graph of the
// fixture disk, `p` typed, the page picture held against the plane and the
// screenshot of the same screen; the printer bytes are the same every time.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture/png_image.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

// Selection, the four record pages, the graph, `p`, the list again, -1.
constexpr const char* kPrintOnce = "\n1\n\n\np\n-1\n";

struct Hardcopy {
  std::string prn;
  GrayImage page;
  GrayImage graphScreen;  // the screenshot at the graph's prompt
};

Hardcopy PrintWith(const fs::path& folder, std::vector<std::string> more) {
  std::vector<std::string> args = {"--display",  "transcript",     "--drive",
                                   test::Fixture("disk").string(), "--printer",
                                   folder.string(), "--screenshots", folder.string()};
  args.insert(args.end(), more.begin(), more.end());
  const auto run = test::RunLitvis(args, kPrintOnce);
  EXPECT_EQ(run.status, 0) << run.err;
  Hardcopy h;
  h.prn = test::ReadBytes(folder / "hardcopy-001.prn");
  h.page = ReadPng(folder / "hardcopy-001.png");
  // The screenshot of the wait at which `p` was typed: the last one before
  // the list comes back is the graph's.
  const auto screenshot = [&folder](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "screen-%03d.png", n);
    return folder / name;
  };
  int graph = 0;
  for (int n = 1; fs::exists(screenshot(n)); ++n) {
    const std::string transcriptScreen = "--- screen " + std::to_string(n) + " graph";
    if (run.out.find(transcriptScreen) != std::string::npos) graph = n;
  }
  EXPECT_GT(graph, 0) << run.out;
  if (graph > 0) h.graphScreen = ReadPng(screenshot(graph));
  return h;
}

// The page shows the screen a quarter turn round, as the printer prints:
// screen dot (x, y) is page dot (y, 639 - x), a lit dot black on the paper.
bool PageShowsLit(const GrayImage& page, int x, int y) {
  return page.At(y, 639 - x) == GrayImage::kBlack;
}

TEST(HardcopyPage, ScreenPutsTheTextOnThePageAndSendsTheSameBytes) {
  test::TempDir plane, screen;
  const Hardcopy a = PrintWith(plane.Path(), {});
  const Hardcopy b = PrintWith(screen.Path(), {"--hardcopy-page", "screen"});
  ASSERT_EQ(a.prn.size(), 33123u);
  EXPECT_EQ(b.prn, a.prn) << "the printer bytes are the original's";
  ASSERT_EQ(b.page.width, 400);
  ASSERT_EQ(b.page.height, 640);
  ASSERT_EQ(b.graphScreen.width, 640);
  // Every dot of the screenshot is on the page, but for the prompt row
  // (row 24), where the reply typed stands by the time of the hardcopy.
  int different = 0, textDots = 0;
  for (int y = 0; y < 400; ++y) {
    if (y >= 23 * 16 && y < 24 * 16) continue;
    for (int x = 0; x < 640; ++x) {
      const bool lit = b.graphScreen.At(x, y) != GrayImage::kBlack;
      if (PageShowsLit(b.page, x, y) != lit) ++different;
      if (lit && !PageShowsLit(a.page, x, y)) ++textDots;
    }
  }
  EXPECT_EQ(different, 0);
  EXPECT_GT(textDots, 1000) << "the plane's page has the text too";
}

TEST(HardcopyPage, PlaneIsTheDefaultPage) {
  test::TempDir a, b;
  const Hardcopy plain = PrintWith(a.Path(), {});
  const Hardcopy named = PrintWith(b.Path(), {"--hardcopy-page", "plane"});
  EXPECT_EQ(named.prn, plain.prn);
  EXPECT_EQ(named.page, plain.page);
}

struct RefusedPage {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

class HardcopyPageRefused : public ::testing::TestWithParam<RefusedPage> {};

TEST_P(HardcopyPageRefused, BeforeTheRunStarts) {
  std::vector<std::string> args = {"--display", "transcript", "--drive",
                                   test::Fixture("disk").string()};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto run = test::RunLitvis(args, kPrintOnce);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Printers, HardcopyPageRefused,
    ::testing::Values(
        RefusedPage{"FigureOnAFolder", {"--hardcopy-page", "figure"}, "goes with --printer cups"},
        RefusedPage{"FigureOnARawQueue",
                    {"--hardcopy-page", "figure", "--printer", "cups-raw:X"},
                    "goes with --printer cups"},
        RefusedPage{"ScreenOnADevice",
                    {"--hardcopy-page", "screen", "--printer", "/dev/null"},
                    "receives the bytes alone"},
        RefusedPage{"UnknownPage", {"--hardcopy-page", "photo"}, "use plane, screen or figure"}),
    test::CaseName());

}  // namespace
}  // namespace litvis
