// The analysed spectrum of any channel count: the viewer's own analysis on
// the viewer's points, the same routines on a library's lengths, and the
// points it refuses.

#include "spectrum/analysed_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/offscreen_run.h"
#include "host/disks/open_disks.h"
#include "spectrum/band_parameters.h"
#include "support/case_name.h"

namespace litvis {
namespace {

std::vector<float> Slots(std::span<const float> values, int count) {
  return {values.begin() + 1, values.begin() + 1 + count};
}

// Every bundled entry, analysed again from the points the viewer kept,
// gives the graph's own hull, continuum removed and table to the bit.
TEST(AnalysedSpectrumTest, TheViewersPointsGiveTheGraphsOwnAnalysis) {
  const std::filesystem::path bundled = LITVIS_SOURCE_DATA_DIR;
  Drive drive = DriveWithDisks(bundled / "control", bundled / "data");
  OffscreenRun run(drive);
  run.Load();
  ASSERT_GT(run.EntryCount(), 50);
  for (std::int16_t n = 1; n <= run.EntryCount(); ++n) {
    SCOPED_TRACE("entry " + std::to_string(n));
    const SpectrumView shown = run.Analyse(n).analysis;
    ASSERT_GT(shown.pointCount, 0);
    const AnalysedSpectrum again = AnalysedSpectrum::Analyse(
        Slots(shown.wavelength, shown.pointCount), Slots(shown.reflectance, shown.pointCount));
    const SpectrumView a = again;
    ASSERT_EQ(a.pointCount, shown.pointCount);
    const auto bytes = static_cast<std::size_t>(shown.pointCount + 1) * sizeof(float);
    // Slot 0 of both is unused: compare from slot 1.
    EXPECT_EQ(std::memcmp(a.wavelength.data() + 1, shown.wavelength.data() + 1, bytes - 4), 0);
    EXPECT_EQ(std::memcmp(a.hull.data() + 1, shown.hull.data() + 1, bytes - 4), 0);
    EXPECT_EQ(std::memcmp(a.continuumRemoved.data() + 1, shown.continuumRemoved.data() + 1,
                          bytes - 4),
              0);
    ASSERT_EQ(a.bandCount, shown.bandCount);
    for (int k = 1; k <= a.bandCount; ++k) EXPECT_EQ(a.bands[k], shown.bands[k]) << "band " << k;
    EXPECT_EQ(a.maxReflectance, shown.maxReflectance);
    EXPECT_EQ(a.verticalScale, shown.verticalScale);
  }
}

// Gaussian bands on a sloping continuum, at 1 nm from 0.35 to 2.5 um: the
// length of a library's field spectrometer.
std::vector<float> LibraryLength(std::vector<float>& wavelengths) {
  std::vector<float> r;
  for (int i = 0; i < 2151; ++i) {
    const float w = 0.35f + 0.001f * static_cast<float>(i);
    wavelengths.push_back(w);
    const auto band = [&](float centre, float depth, float width) {
      return depth * std::exp(-(w - centre) * (w - centre) / (2 * width * width));
    };
    r.push_back((40.0f + 10.0f * w) *
                (1.0f - band(0.9f, 0.15f, 0.08f) - band(2.165f, 0.2f, 0.008f) -
                 band(2.206f, 0.3f, 0.01f)));
  }
  return r;
}

TEST(AnalysedSpectrumTest, ALibrarySpectrumKeepsEveryPointAndFindsItsBandsPastTheViewersWindow) {
  std::vector<float> w;
  const std::vector<float> r = LibraryLength(w);
  const AnalysedSpectrum a = AnalysedSpectrum::Analyse(w, r);
  const SpectrumView s = a;
  ASSERT_EQ(s.pointCount, 2151);
  for (int j = 1; j <= s.pointCount; ++j) {
    ASSERT_GE(s.hull[j], s.reflectance[j]) << "point " << j;
    ASSERT_LE(s.continuumRemoved[j], 100.0f) << "point " << j;
  }
  // The doublet's two minima, deepest first, and the broad iron band; the
  // doublet lies in points the viewer's 800 would never reach.
  ASSERT_GE(s.bandCount, 3);
  EXPECT_NEAR(BandOfTable(s, 1).wavelength, 2.206f, 0.002f);
  EXPECT_NEAR(BandOfTable(s, 2).wavelength, 2.165f, 0.002f);
  EXPECT_NEAR(BandOfTable(s, 3).wavelength, 0.9f, 0.01f);
  const BandParameters doublet = ComputeBandParameters(s, BandOfTable(s, 1).point);
  EXPECT_LT(doublet.shortShoulder.wavelength, 2.165f);
  EXPECT_GT(doublet.longShoulder.wavelength, 2.206f);
}

TEST(AnalysedSpectrumTest, SpectraOfOneInstrumentShareTheirGridAndHoldTwelveBytesAChannel) {
  std::vector<float> w;
  const std::vector<float> r = LibraryLength(w);
  const ChannelGrid grid = MakeChannelGrid(w);
  std::vector<float> darker = r;
  for (float& v : darker) v *= 0.5f;
  const AnalysedSpectrum a = AnalysedSpectrum::Analyse(grid, r);
  const AnalysedSpectrum b = AnalysedSpectrum::Analyse(grid, darker);
  EXPECT_EQ(a.Grid().get(), grid.get());
  EXPECT_EQ(b.Grid().get(), grid.get());
  EXPECT_EQ(a.View().wavelength.data(), b.View().wavelength.data());
  // Reflectance, hull and continuum removed, and a few bytes for the bands.
  EXPECT_LT(a.OwnBytes(), 12 * w.size() + 1024);
}

TEST(AnalysedSpectrumTest, NoPointsOrTooFewForABandAreAnAnalysisAllTheSame) {
  for (const int n : {0, 1, 2, 7}) {
    SCOPED_TRACE(n);
    std::vector<float> w, r;
    for (int i = 0; i < n; ++i) {
      w.push_back(1.0f + 0.1f * static_cast<float>(i));
      r.push_back(i % 2 == 0 ? 30.0f : 50.0f);
    }
    const SpectrumView s = AnalysedSpectrum::Analyse(w, r);
    EXPECT_EQ(s.pointCount, n);
    EXPECT_EQ(s.bandCount, 0);
    EXPECT_EQ(s.reflectance.size(), static_cast<std::size_t>(n) + 1);
    EXPECT_EQ(s.maxReflectance, n == 0 ? 0.0f : n == 1 ? 30.0f : 50.0f);
  }
}

struct RefusalCase {
  const char* name;
  std::vector<float> wavelengths;
  std::vector<float> reflectance;
  std::string reason;  // the start of what is said
};

class AnalysedSpectrumRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AnalysedSpectrumRefusal, SaysWhy) {
  const RefusalCase& c = GetParam();
  try {
    AnalysedSpectrum::Analyse(c.wavelengths, c.reflectance);
    FAIL() << "analysed";
  } catch (const SpectrumError& error) {
    EXPECT_EQ(std::string(error.what()).substr(0, c.reason.size()), c.reason) << error.what();
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Points, AnalysedSpectrumRefusal,
    ::testing::Values(
        RefusalCase{"LengthsDiffer", {1, 2, 3}, {10, 20}, "2 values on a grid of 3 wavelengths"},
        RefusalCase{"WavelengthsDescend", {1, 2, 1.5f}, {10, 20, 30},
                    "the wavelength of point 3 is not above the one before"},
        // Equal wavelengths whose chord the hull's walk would never take.
        RefusalCase{"TwoPointsOnOneWavelength", {1, 2, 2, 3}, {10, 20, 30, 40},
                    "the wavelength of point 3 is not above the one before"},
        RefusalCase{"WavelengthNotANumber", {1, kNaN, 3}, {10, 20, 30},
                    "the wavelength of point 2 is not a number"},
        RefusalCase{"WavelengthInfinite", {1, 2, kInf}, {10, 20, 30},
                    "the wavelength of point 3 is not a number"},
        RefusalCase{"TooMany", std::vector<float>(32768, 1.0f), std::vector<float>(32768, 1.0f),
                    "32768 points (at most 32767 are read)"},
        // The viewer's own run-time errors, named.
        RefusalCase{"ReflectanceInfinite", {1, 2, 3, 4}, {10, kInf, 30, 40},
                    "its continuum cannot be computed (Overflow in ComputeContinuum)"},
        RefusalCase{"SlopeOverflows", {1, 1.0000001f, 3}, {10, 3e38f, 30},
                    "its continuum cannot be computed (Overflow in ComputeContinuum)"},
        RefusalCase{"HullOfZero", {1, 2, 3}, {0, 0, 0},
                    "its continuum cannot be computed (Division by zero in ComputeContinuum)"}),
    test::CaseName());

}  // namespace
}  // namespace litvis
