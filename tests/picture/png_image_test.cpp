/*
 * Checks that a grey picture survives EncodePng and DecodePng in memory, then WritePng and ReadPng
 * on disk, and that failed writes and junk input throw RunTimeError. The in-memory cases also look
 * at two header bytes to see which bit depth the encoder chose. The file cases share a fixture
 * that gives each an empty folder and removes it afterwards.
 */
#include "picture/png_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "machine/run_time_error.h"
#include "support/case_name.h"

namespace litvis {
namespace {

// Dark falls where x and y leave the same remainder by 5, giving diagonals: (6, 1) is dark, as 6 *
// 7 + 1 * 3 = 45. A one-dot picture is therefore all dark.
GrayImage Checkerboard(int width, int height, std::uint8_t dark, std::uint8_t light) {
  GrayImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.Set(x, y, ((x * 7 + y * 3) % 5 == 0) ? dark : light);
  return image;
}

struct RoundTripCase {
  const char* name;
  int width, height;
  std::uint8_t dark, light;
  int expectedBitDepth;
};

class PngRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Widths that are not a multiple of 8 exercise the packing of a row's last byte.
TEST_P(PngRoundTrip, GivesBackTheSamePixels) {
  const RoundTripCase& c = GetParam();
  const GrayImage image = Checkerboard(c.width, c.height, c.dark, c.light);
  const std::vector<std::uint8_t> png = EncodePng(image);
  // The signature's 8 bytes and the IHDR chunk's 4 + 4 + 13 + 4 make 33. Stopping here on less
  // keeps the two index reads below in range.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png[24], c.expectedBitDepth);  // IHDR bit depth
  EXPECT_EQ(png[25], 0);                   // grey, no alpha
  EXPECT_EQ(DecodePng(png), image);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngRoundTrip,
                         ::testing::Values(RoundTripCase{"TwoToneOneBit", 640, 400, 0, 255, 1},
                                           RoundTripCase{"TwoToneOddWidth", 13, 5, 0, 255, 1},
                                           RoundTripCase{"OnePixel", 1, 1, 0, 255, 1},
                                           RoundTripCase{"GreysEightBit", 17, 9, 40, 200, 8}),
                         test::CaseName());

class PngFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once out of each other's folder.
    dir_ =
        std::filesystem::temp_directory_path() / ("litvis_png_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;
};

TEST_F(PngFile, WritesAndReadsBack) {
  const GrayImage image = Checkerboard(20, 10, 0, 255);
  WritePng(dir_ / "a.png", image);
  EXPECT_EQ(ReadPng(dir_ / "a.png"), image);
}

TEST_F(PngFile, RefusingLeavesAnExistingFileUntouched) {
  // The inner block closes the stream, so the text is in the file before WritePng meets it.
  const auto path = dir_ / "kept.png";
  { std::ofstream(path) << "keep me"; }
  try {
    WritePng(path, GrayImage(4, 4), ExistingFile::kRefuse);
    FAIL() << "expected a device error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kDeviceIoError);
    EXPECT_EQ(e.Where(), path.string());
  }
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

TEST_F(PngFile, AFolderThatDoesNotExistIsADeviceError) {
  try {
    WritePng(dir_ / "missing" / "a.png", GrayImage(4, 4));
    FAIL() << "expected a device error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kDeviceIoError);
  }
}

TEST(PngDecode, RejectsBytesThatAreNotAPng) {
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  EXPECT_THROW(DecodePng(junk), RunTimeError);
}

}  // namespace
}  // namespace litvis
