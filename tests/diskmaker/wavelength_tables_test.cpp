#include "diskmaker/wavelength_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskmaker/make_disk_error.h"
#include "support/case_name.h"

namespace litvis {
namespace {

// The ASD layout of the library: 2151 channels, 0.350 to 2.500 um.
std::vector<double> AsdChannels() {
  std::vector<double> w;
  for (int i = 0; i < 2151; ++i) w.push_back(0.350 + 0.001 * i);
  return w;
}

TEST(DiskWavelengthTables, AsdBoundsKeepAscendingNonOverlappingRanges) {
  const DiskWavelengthTable t = MakeAsdTable();
  const auto& b = t.bounds;
  // 1 <= b2 < b4 <= b6 < b8 <= 800, as the reader relies on.
  EXPECT_LT(b[2], b[4]);
  EXPECT_LE(b[4], b[6]);
  EXPECT_LT(b[6], b[8]);
  EXPECT_LE(b[8], kMeasuredPoints);
  EXPECT_LE(t.units[b[2]], 10000);
  EXPECT_GT(t.units[b[4]], t.units[b[2]]);
  EXPECT_LE(t.units[b[6]], 18000);
  EXPECT_GT(t.units[b[8]], t.units[b[6]]);
  EXPECT_EQ(t.units[kMeasuredPoints], 25000);
  EXPECT_EQ(t.units[kMeasuredPoints + 1], 0);
  // Each segment overlaps the next one.
  EXPECT_GT(t.units[t.segments[0].last], t.units[t.segments[1].first]);
  EXPECT_GT(t.units[t.segments[1].last], t.units[t.segments[2].first]);
}

TEST(DiskWavelengthTables, BeckmanKeepsEveryChannelAndSplitsAt08And18) {
  const std::vector<double> channels = {0.40, 0.60, 0.79, 0.81, 1.20, 1.79, 1.81, 2.50};
  const DiskWavelengthTable t = MakeBeckmanTable(channels);
  for (std::size_t k = 1; k <= channels.size(); ++k) {
    EXPECT_EQ(t.units[k], static_cast<int>(channels[k - 1] * 10000 + 0.5));
  }
  EXPECT_EQ(t.units[channels.size() + 1], 0);
  EXPECT_EQ(t.bounds[2], 3);
  EXPECT_EQ(t.bounds[4], 4);
  EXPECT_EQ(t.bounds[6], 6);
  EXPECT_EQ(t.bounds[8], 7);
  EXPECT_THROW(MakeBeckmanTable({0.4, 0.6, 0.6, 2.0}), MakeDiskError);
  EXPECT_THROW(MakeBeckmanTable(std::vector<double>(801, 1.0)), MakeDiskError);
}

TEST(DiskWavelengthTables, ResamplingAveragesAndBridgesDeletedChannels) {
  const DiskWavelengthTable t = MakeAsdTable();
  const std::vector<double> w = AsdChannels();
  // A straight line, 20 percent per micrometre: the mean of the channels
  // inside a point lies on it within half a channel's worth (0.01 percent),
  // as the channels need not sit symmetrically about the point's centre.
  std::vector<double> v;
  for (double x : w) v.push_back(0.1 + 0.2 * x);
  // Delete 1.500 to 1.549 um: those points are bridged by the same line.
  for (int i = 1150; i < 1200; ++i) v[static_cast<std::size_t>(i)] = -1.23e34;
  const auto percent = ResampleOntoTable(t, w, v);
  for (int k = 1; k <= kMeasuredPoints; ++k) {
    const double x = t.units[k] / 10000.0;
    // The end points hold only the channels inside the data (half a point).
    const double tolerance =
        (k == 1 || k == kMeasuredPoints || k == 250 || k == 251 || k == 550 || k == 551) ? 0.03
                                                                                         : 0.0101;
    EXPECT_NEAR(percent[k], (0.1 + 0.2 * x) * 100.0, tolerance) << "point " << k << " at " << x;
  }
  for (int k = kMeasuredPoints + 1; k <= kTablePoints; ++k) EXPECT_EQ(percent[k], 0.0f);
}

struct SourceFault {
  const char* name;
  std::size_t channels;
  double value;         // for every channel
  std::string message;  // its start
};

class ResamplingRefuses : public ::testing::TestWithParam<SourceFault> {};

TEST_P(ResamplingRefuses, ASourceThatDoesNotFit) {
  const SourceFault& f = GetParam();
  std::vector<double> w = AsdChannels();
  std::vector<double> v(f.channels, f.value);
  try {
    ResampleOntoTable(MakeAsdTable(), w, v);
    FAIL() << "accepted";
  } catch (const MakeDiskError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(f.message, 0), 0u) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ResamplingRefuses,
    ::testing::Values(
        SourceFault{"CountDiffers", 2150, 0.5,
                    "the spectrum has 2150 values but its wavelength file 2151"},
        SourceFault{"AboveOneAndAHalf", 2151, 1.6, "channel 1 (0.3500 um) has reflectance 1.6"},
        SourceFault{"Negative", 2151, -0.01, "channel 1 (0.3500 um) has reflectance -0.01"},
        SourceFault{"EverythingDeleted", 2151, -1.23e34,
                    "no valid channel of the spectrum lies in table points 1-250"}),
    test::CaseName());

}  // namespace
}  // namespace litvis
