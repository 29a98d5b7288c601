#include "spectrum/band_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace litvis {
namespace {

// A spectrum on a flat continuum of 50 percent with one band, analysed by
// the routines the screens use, so the parameters see what the table sees.
// Wavelengths a sixteenth of a micrometre apart are exact in single
// precision; the continuum-removed values stay singles, so results agree
// to their precision.
AnalysedSpectrum Band(const std::vector<float>& reflectance, float step = 0.0625f) {
  std::vector<float> wavelength;
  for (std::size_t j = 1; j <= reflectance.size(); ++j) {
    wavelength.push_back(1.0f + step * static_cast<float>(j - 1));
  }
  return AnalysedSpectrum::Analyse(wavelength, reflectance);
}

TEST(BandParametersTest, SymmetricBandHasItsCentreAtTheMinimumAndAsymmetryOne) {
  const AnalysedSpectrum a = Band({50, 50, 50, 50, 45, 40, 30, 40, 45, 50, 50, 50, 50});
  const SpectrumView s = a;
  ASSERT_EQ(s.bandCount, 1);
  const int p = s.bands[1];
  ASSERT_EQ(p, 7);
  const BandParameters b = ComputeBandParameters(s, p);
  EXPECT_EQ(b.shortShoulder.point, 4);
  EXPECT_EQ(b.longShoulder.point, 10);
  EXPECT_FLOAT_EQ(b.shortShoulder.wavelength, s.wavelength[4]);
  // Half depth is at 80 percent of the continuum: 40 of 50, exactly at
  // points 6 and 8.
  ASSERT_TRUE(b.width && b.asymmetry && b.refinedCentre);
  EXPECT_NEAR(*b.width, double{s.wavelength[8]} - double{s.wavelength[6]}, 1e-6);
  EXPECT_NEAR(*b.asymmetry, 1.0, 1e-6);
  EXPECT_NEAR(*b.refinedCentre, double{s.wavelength[7]}, 1e-9);
}

TEST(BandParametersTest, CrossingsAreInterpolatedAndALongerRedWingGivesAsymmetryAboveOne) {
  // Short side falls in one step, long side recovers over three.
  const AnalysedSpectrum a = Band({50, 50, 50, 50, 50, 30, 36, 42, 48, 50, 50, 50, 50});
  const SpectrumView s = a;
  ASSERT_EQ(s.bandCount, 1);
  const int p = s.bands[1];
  ASSERT_EQ(p, 6);
  const BandParameters b = ComputeBandParameters(s, p);
  // Level 80 percent: on the short side halfway from 100 (point 5) to 60
  // (point 6); on the long side between 72 (point 7) and 84 (point 8), two
  // thirds of a step past point 7.
  ASSERT_TRUE(b.shortHalfWidth && b.longHalfWidth && b.asymmetry);
  EXPECT_NEAR(*b.shortHalfWidth, 0.5 * 0.0625, 1e-6);
  EXPECT_NEAR(*b.longHalfWidth, (1 + 2.0 / 3.0) * 0.0625, 1e-6);
  EXPECT_NEAR(*b.asymmetry, (1 + 2.0 / 3.0) / 0.5, 1e-6);
  // The parabola through 100, 60 and 72 opens upward with its vertex on
  // the side of the lower neighbour, the long one.
  ASSERT_TRUE(b.refinedCentre);
  EXPECT_GT(*b.refinedCentre, double{s.wavelength[6]});
  EXPECT_LT(*b.refinedCentre, double{s.wavelength[7]});
}

TEST(BandParametersTest, TableBandIsTheTablesOwnSinglePrecisionDepth) {
  const AnalysedSpectrum a = Band({50, 50, 50, 50, 45, 40, 30, 40, 45, 50, 50, 50, 50});
  const SpectrumView s = a;
  const TableBand band = BandOfTable(s, 1);
  EXPECT_EQ(band.point, 7);
  EXPECT_EQ(band.wavelength, s.wavelength[7]);
  EXPECT_EQ(band.depth, 100.0f - s.continuumRemoved[7]);
}

}  // namespace
}  // namespace litvis
