#include "hardcopy/hardcopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "hardcopy/test_planes.h"

namespace litvis {
namespace {

using testing::FigurePlane;
using testing::RecordingPrinter;

constexpr std::size_t kBlockLength = 414;
const std::vector<std::uint8_t> kSetUp = {0x1B, 'T', '1', '2', 0x1B, 'D',
                                          0x1B, 'S', '0', '4', '0',  '0'};
const std::vector<std::uint8_t> kClosing = {0x0C, 0x1B, 'A'};

RecordingPrinter Print(const GraphicsPlane& plane) {
  RecordingPrinter printer;
  PrintHardcopy(plane, printer);
  return printer;
}

// Every block in its place: set-up bytes, the column of plane bytes for
// column byte 79 down to 0 taken top row first, CR LF; then the closing block.
TEST(PrintHardcopy, SendsEightyOneBlocksInOrder) {
  const GraphicsPlane plane = FigurePlane();
  const RecordingPrinter printer = Print(plane);
  ASSERT_EQ(printer.calls.size(), 81u);
  EXPECT_EQ(printer.Stream().size(), 33123u);
  for (int block = 0; block < 80; ++block) {
    const auto& bytes = printer.calls[static_cast<std::size_t>(block)];
    ASSERT_EQ(bytes.size(), kBlockLength) << "block " << block + 1;
    EXPECT_TRUE(std::equal(kSetUp.begin(), kSetUp.end(), bytes.begin())) << "block " << block + 1;
    const int c = 79 - block;
    for (int r = 0; r < 400; ++r) {
      ASSERT_EQ(bytes[12 + static_cast<std::size_t>(r)], plane.ReadByte(r * 80 + c))
          << "block " << block + 1 << " row " << r;
    }
    EXPECT_EQ(bytes[412], 0x0D);
    EXPECT_EQ(bytes[413], 0x0A);
  }
  EXPECT_EQ(printer.calls.back(), kClosing);
}

// The byte stream of the figure, kept as a file; LITVIS_REBASELINE=1
// rewrites it.
TEST(PrintHardcopy, StreamOfTheFigureMatchesTheGoldenFile) {
  const std::filesystem::path golden =
      std::filesystem::path(LITVIS_TEST_GOLDEN) / "hardcopy" / "figure.prn";
  const std::vector<std::uint8_t> stream = Print(FigurePlane()).Stream();
  const char* rebaseline = std::getenv("LITVIS_REBASELINE");
  if (rebaseline != nullptr && std::string(rebaseline) == "1") {
    testing::WriteBytes(golden, stream);
  }
  const std::vector<std::uint8_t> expected = testing::ReadBytes(golden);
  ASSERT_EQ(expected.size(), stream.size()) << golden;
  const auto mismatch = std::mismatch(stream.begin(), stream.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == stream.end())
      << "first difference at byte " << (mismatch.first - stream.begin());
}

TEST(PrintHardcopy, EmptyPlaneStillSendsEveryBand) {
  const RecordingPrinter printer = Print(GraphicsPlane());
  ASSERT_EQ(printer.calls.size(), 81u);
  for (int block = 0; block < 80; ++block) {
    const auto& bytes = printer.calls[static_cast<std::size_t>(block)];
    ASSERT_EQ(bytes.size(), kBlockLength);
    EXPECT_TRUE(
        std::all_of(bytes.begin() + 12, bytes.begin() + 412, [](std::uint8_t b) { return b == 0; }))
        << "block " << block + 1;
  }
  EXPECT_EQ(printer.calls.back(), kClosing);
}

struct LonePixel {
  int x, y;
  int block;  // counted from 1
  int byte;   // within the block
  int bit;
};

class PrintHardcopyLonePixel : public ::testing::TestWithParam<LonePixel> {};

// A single lit dot is one set bit in the whole stream, in block
// 80 - x div 8, byte 12 + y, bit 7 - x mod 8.
TEST_P(PrintHardcopyLonePixel, LandsInItsOneBit) {
  const LonePixel& p = GetParam();
  GraphicsPlane plane;
  plane.SetDot(p.x, p.y);
  const RecordingPrinter printer = Print(plane);
  ASSERT_EQ(printer.calls.size(), 81u);
  for (std::size_t block = 0; block < 80; ++block) {
    for (std::size_t i = 12; i < 412; ++i) {
      const bool here = static_cast<int>(block) + 1 == p.block && static_cast<int>(i) == p.byte;
      ASSERT_EQ(printer.calls[block][i], here ? (1u << p.bit) : 0u)
          << "block " << block + 1 << " byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corners, PrintHardcopyLonePixel,
    ::testing::Values(LonePixel{0, 0, 80, 12, 7},  // top left: first data byte of the 80th block
                      LonePixel{639, 399, 1, 411, 0},  // bottom right: last data byte of the first
                      LonePixel{639, 0, 1, 12, 0},     // top right
                      LonePixel{0, 399, 80, 411, 7},   // bottom left
                      LonePixel{7, 1, 80, 13, 0},      // last dot of the leftmost strip
                      LonePixel{8, 2, 79, 14, 7},      // first dot of the next strip
                      LonePixel{333, 200, 80 - 41, 212, 7 - 5}),
    [](const ::testing::TestParamInfo<LonePixel>& info) {
      return "x" + std::to_string(info.param.x) + "_y" + std::to_string(info.param.y);
    });

}  // namespace
}  // namespace litvis
