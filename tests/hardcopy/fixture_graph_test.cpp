// A hardcopy of a real graph: the program draws the fixture entry's graph,
// the user answers "p", and the printer's page must be that screen turned a
// quarter turn, dot for dot.

#include <gtest/gtest.h>

#include "app/program.h"
#include "hardcopy/test_planes.h"
#include "host/disks/open_disks.h"
#include "host/printout.h"
#include "machine/drive.h"
#include "support/test_support.h"

namespace litvis {
namespace {

// Keeps the plane as it was when the hardcopy began: the next pass clears it.
class SnapshotPrinter : public testing::RecordingPrinter {
 public:
  explicit SnapshotPrinter(const GraphicsPlane& plane) : plane_(plane) {}
  void Send(std::span<const std::uint8_t> block) override {
    if (calls.empty()) atPrint = plane_;
    RecordingPrinter::Send(block);
  }
  GraphicsPlane atPrint;

 private:
  const GraphicsPlane& plane_;
};

TEST(HardcopyOfFixtureGraph, PageIsTheGraphTurned) {
  test::TestMachine machine;
  // Disk swap, entry 1, its two record pages, then "p" at the graph.
  for (const char* reply : {"", "1", "", "", "p"}) machine.keyboard.Add(reply);
  Drive drive = DriveWithDisks(test::Fixture("disk"));
  SnapshotPrinter printer(machine.graphics);
  Program program(machine.console, drive, printer);
  try {
    program.Run();
  } catch (const InputClosed&) {
  }
  ASSERT_EQ(printer.calls.size(), 81u);
  const std::vector<std::uint8_t> stream = printer.Stream();
  EXPECT_EQ(stream.size(), 33123u);

  const GrayImage page = RenderPrintout(DecodePrintout(stream));
  ASSERT_EQ(page.width, 400);
  ASSERT_EQ(page.height, 640);
  const GrayImage turned = testing::TurnedPlane(printer.atPrint);
  EXPECT_EQ(page, turned);
  // A graph was on the screen, so the page is not blank.
  EXPECT_NE(std::count(page.pixels.begin(), page.pixels.end(), GrayImage::kBlack), 0);
}

}  // namespace
}  // namespace litvis
