// Matching's arithmetic against an independent implementation (Spectral
// Python's BandResampler and spectral_angles, through the committed
// tests/fixtures/match/oracle.json), and against curves made here whose
// answers are known: a band of known depth and shift, a known mixture,
// channels to clean, equal scores.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "match/match.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

// JSON has no NaN, so a null in the fixture stands for a channel without a value and becomes NaN
// here.
std::vector<double> Doubles(const nlohmann::json& j) {
  std::vector<double> out;
  for (const auto& v : j) out.push_back(v.is_null() ? std::nan("") : v.get<double>());
  return out;
}

nlohmann::json Oracle() {
  return nlohmann::json::parse(test::ReadBytes(test::Fixture("match") / "oracle.json"));
}

TEST(MatchResample, EqualsSpectralPythonsBandResampler) {
  const nlohmann::json oracle = Oracle();
  // Without a fixed count, a fixture with an empty list would pass, since the loop would check
  // nothing.
  ASSERT_EQ(oracle["resampling"].size(), 3u);
  for (const auto& c : oracle["resampling"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::vector<double> source = Doubles(c["source"]);
    const std::vector<double> target = Doubles(c["target"]);
    // Source and target choose separately: a side without band widths in the fixture uses its
    // channel spacing as the widths.
    const std::vector<double> sourceFwhm =
        c.contains("source_fwhm") ? Doubles(c["source_fwhm"]) : ChannelSpacing(source);
    const std::vector<double> targetFwhm =
        c.contains("target_fwhm") ? Doubles(c["target_fwhm"]) : ChannelSpacing(target);
    const std::vector<double> got =
        Resample(MakeResampling(source, sourceFwhm, target, targetFwhm), Doubles(c["values"]));
    const std::vector<double> expected = Doubles(c["expected"]);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // NaN is near nothing, not even another NaN, so a channel expected to have no value needs
      // its own check.
      if (std::isnan(expected[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << "channel " << i;
      } else {
        // The tolerance is relative above 1 and absolute below it: an expected 50 allows 5e-8, an
        // expected 0.2 allows 1e-9.
        EXPECT_NEAR(got[i], expected[i], 1e-9 * std::max(1.0, std::abs(expected[i])))
            << "channel " << i;
      }
    }
  }
}

TEST(MatchAngles, EqualSpectralPythonsSpectralAngles) {
  // Each data spectrum is compared with each member, and the expected angles are indexed by data
  // first, then member. The element is copied out of the temporary document, so it outlives the
  // call to Oracle().
  const nlohmann::json angles = Oracle()["angles"];
  for (std::size_t d = 0; d < angles["data"].size(); ++d) {
    for (std::size_t m = 0; m < angles["members"].size(); ++m) {
      EXPECT_NEAR(SpectralAngle(Doubles(angles["data"][d]), Doubles(angles["members"][m])),
                  angles["expected"][d][m].get<double>(), 1e-6)
          << "data " << d << ", member " << m;
    }
  }
  // An all-zero spectrum has no direction, and the cosine would be 0 / 0. The angle is set to a
  // right angle instead, which reads as no likeness.
  const std::vector<double> zero(5, 0.0), some = {1, 2, 3, 4, 5};
  EXPECT_DOUBLE_EQ(SpectralAngle(zero, some), std::numbers::pi / 2);
}

// A flat continuum with one Gaussian band.
std::vector<double> Band(const std::vector<double>& grid, double level, double centre,
                         double depth) {
  std::vector<double> r;
  for (const double w : grid) {
    // The band's standard deviation is 0.02. With level 50 and depth 0.3 the curve is 35 at the
    // centre, about 40.9 at 0.02 to either side, and close to 50 far away.
    r.push_back(level * (1 - depth * std::exp(-(w - centre) * (w - centre) / (2 * 0.02 * 0.02))));
  }
  return r;
}

// Adding the step again and again gathers rounding error, so the small slack on the upper bound
// keeps the last point: 2.0 to 2.4 by 0.005 gives 81 points. The step must be above zero or the
// loop would not end.
std::vector<double> Grid(double from, double to, double step) {
  std::vector<double> grid;
  for (double w = from; w <= to + 1e-9; w += step) grid.push_back(w);
  return grid;
}

TEST(MatchSlopeAngle, SeesWhereBandsLieWhateverTheOffsetAndGain) {
  const std::vector<double> grid = Grid(2.0, 2.4, 0.005);
  const std::vector<double> kaolinite = Band(grid, 60, 2.205, 0.3);
  // An offset and a gain change no slope's direction: the same curve.
  std::vector<double> brighter;
  for (const double v : kaolinite) brighter.push_back(1.3 * v + 8);
  EXPECT_NEAR(SlopeAngle(grid, kaolinite, brighter), 0, 1e-9);
  // The same band 30 nm off is another mineral's; a shallower one at the
  // same place is nearer than either.
  const double moved = SlopeAngle(grid, kaolinite, Band(grid, 60, 2.235, 0.3));
  // The shallower band is itself a gain and an offset of the deeper one, a third of it plus 40: at
  // the centre 42 / 3 + 40 = 54 = 60 * 0.9. Its angle is therefore near zero, while a move of the
  // band changes where the slopes lie.
  const double shallower = SlopeAngle(grid, kaolinite, Band(grid, 60, 2.205, 0.1));
  EXPECT_GT(moved, 0.5);
  EXPECT_LT(shallower, 0.05);
  // A flat side, or too few channels for one slope, shows no likeness.
  const std::vector<double> flat(grid.size(), 40.0);
  // A flat curve has only zero slopes, so the answer is the same right angle that SpectralAngle
  // gives for an all-zero spectrum.
  EXPECT_DOUBLE_EQ(SlopeAngle(grid, kaolinite, flat), std::numbers::pi / 2);
  const std::vector<double> two = {2.0, 2.005}, values = {1, 2};
  EXPECT_DOUBLE_EQ(SlopeAngle(two, values, values), std::numbers::pi / 2);
  // The span is in micrometres, whatever the channels: a 10 nm grid takes
  // each slope over two channels, and the angle stays near.
  const std::vector<double> coarse = Grid(2.0, 2.4, 0.01);
  EXPECT_LT(std::fabs(SlopeAngle(coarse, Band(coarse, 60, 2.205, 0.3), Band(coarse, 60, 2.235, 0.3)) - moved),
            0.2);
}

struct FeatureCase {
  const char* name;
  double unknownDepth;  // fraction of the continuum
  double shift;         // micrometres
};

class MatchFeature : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(MatchFeature, FitsTheBandAtItsDepthAndShift) {
  const FeatureCase& c = GetParam();
  const std::vector<double> grid = Grid(2.0, 2.4, 0.002);
  const auto candidate = MakeGridCurve(grid, Band(grid, 50, 2.2, 0.3));
  // The unknown's continuum is 30 against the candidate's 50, so the depths agree only if each is
  // measured relative to its own continuum.
  const auto unknown = MakeGridCurve(grid, Band(grid, 30, 2.2 + c.shift, c.unknownDepth));
  const std::vector<FeatureFit> fits = FitFeatures(*candidate, *unknown);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_NEAR(fits[0].wavelength, 2.2, 0.001);
  // Depth is reported in percent of the continuum, so the candidate's 0.3 reads as 30.
  EXPECT_NEAR(fits[0].depth, 30, 0.5);
  // A shifted band lines up less well with the candidate's, so the fitted
  // gain falls a little below the ratio of the depths.
  EXPECT_NEAR(fits[0].depthRatio, c.unknownDepth / 0.3, 0.03 + 10 * std::abs(c.shift));
  // The sign matters: a positive shift means the unknown's band lies at the longer wavelength. The
  // tolerance is under a third of the 0.002 grid step.
  EXPECT_NEAR(fits[0].shift, c.shift, 0.0006);
  EXPECT_GT(fits[0].fit, c.shift == 0 ? 0.999 : 0.9);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchFeature,
                         ::testing::Values(FeatureCase{"same band", 0.3, 0},
                                           FeatureCase{"half as deep", 0.15, 0},
                                           FeatureCase{"shallower, 4 nm longer", 0.1, 0.004},
                                           FeatureCase{"deeper, 6 nm shorter", 0.45, -0.006}),
                         test::CaseName());

// The fits follow the candidate's features, so there is still one result for a straight line
// rising from 40 to 44. It is the fit value, not a missing result, that tells the band is absent.
TEST(MatchFeature, AnUnknownWithoutTheBandDoesNotFitIt) {
  const std::vector<double> grid = Grid(2.0, 2.4, 0.002);
  const auto candidate = MakeGridCurve(grid, Band(grid, 50, 2.2, 0.3));
  std::vector<double> rising;
  for (const double w : grid) rising.push_back(20 + 10 * w);
  const auto unknown = MakeGridCurve(grid, rising);
  const std::vector<FeatureFit> fits = FitFeatures(*candidate, *unknown);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_LT(fits[0].fit, 0.05);
  EXPECT_TRUE(unknown->features.empty());
}

struct CleanCase {
  const char* name;
  std::vector<double> wavelength, values;
  std::vector<double> expectedWavelength, expectedPercent;
};

class MatchPrepare : public ::testing::TestWithParam<CleanCase> {};

// Ten values from `from` in steps of `step`.
std::vector<double> Ten(double from, double step) {
  // Each value is computed from its index, not by repeated addition, so the same arguments give
  // identical values in the input and in the expected list.
  std::vector<double> v;
  for (int i = 0; i < 10; ++i) v.push_back(from + step * i);
  return v;
}

TEST_P(MatchPrepare, DropsBadPointsAndSorts) {
  const CleanCase& c = GetParam();
  // The last argument scales the values to percent: 0.1 becomes 10.
  const MatchSpectrum s = PrepareSpectrum(c.wavelength, c.values, 100.0);
  // Wavelengths are compared exactly, because cleaning may drop, reorder or merge points but must
  // not alter a wavelength. Only the scaled reflectances get a tolerance.
  EXPECT_EQ(s.wavelength, c.expectedWavelength);
  ASSERT_EQ(s.reflectance.size(), c.expectedPercent.size());
  for (std::size_t i = 0; i < s.reflectance.size(); ++i) {
    EXPECT_NEAR(s.reflectance[i], c.expectedPercent[i], 1e-9);
  }
}

// The parameter is a copy, so the caller's vector stays as it was. Reverse iterators do not
// convert to double, so the braces build the result from the range and not from a list of two
// elements.
std::vector<double> Reversed(std::vector<double> v) { return {v.rbegin(), v.rend()}; }

// Each case ends with ten points. The third starts with thirteen and loses those at 1.05, 1.15 and
// 1.5, wavelength and value together. In the last, 0.2 and 0.4 at 1.1 merge into their mean 0.3,
// which is 30 percent.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchPrepare,
    ::testing::Values(
        CleanCase{"ascending as it is", Ten(1.0, 0.1), Ten(0.1, 0.1), Ten(1.0, 0.1), Ten(10, 10)},
        CleanCase{"descending turned round", Reversed(Ten(1.0, 0.1)), Reversed(Ten(0.1, 0.1)),
                  Ten(1.0, 0.1), Ten(10, 10)},
        CleanCase{"deleted marker NaN and infinity dropped",
                  {1.0, 1.05, 1.1, 1.15, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0},
                  {0.1, -1.23e34, 0.2, std::nan(""), 0.3, 0.4, 0.5, INFINITY, 0.6, 0.7, 0.8, 0.9,
                   1.0},
                  {1.0, 1.1, 1.2, 1.3, 1.4, 1.6, 1.7, 1.8, 1.9, 2.0},
                  {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        CleanCase{"repeated wavelength keeps the mean",
                  {1.0, 1.1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9},
                  {0.1, 0.2, 0.4, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0},
                  {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9},
                  {10, 30, 30, 40, 50, 60, 70, 80, 90, 100}}),
    test::CaseName());

TEST(MatchPrepare, SaysWhatIsMissing) {
  const std::vector<double> w = Ten(1.0, 0.1), deleted(10, -1.23e34);
  // With each value a deleted marker, no point is left after cleaning, and that raises an error
  // instead of giving an empty spectrum.
  EXPECT_THROW(PrepareSpectrum(w, deleted, 100.0), MatchError);
  try {
    // Four wavelengths meet ten values, and the message must count the four points that have both.
    // FAIL() is reached only if nothing is thrown, which would otherwise pass unnoticed.
    PrepareSpectrum(std::vector<double>(w.begin(), w.begin() + 4), Ten(0.1, 0.1), 100.0);
    FAIL();
  } catch (const MatchError& error) {
    EXPECT_NE(std::string(error.what()).find("too few points (4"), std::string::npos);
  }
}

TEST(MatchMixture, FindsTheTwoEntriesAndTheirFractions) {
  const std::vector<double> grid = Grid(0.5, 2.5, 0.01);
  std::vector<std::vector<double>> rows;
  for (int k = 0; k < 5; ++k) {
    std::vector<double> r;
    for (const double w : grid) r.push_back(30 + 15 * std::sin(w * (k + 2)) + 5 * k * w);
    rows.push_back(r);
  }
  std::vector<double> unknown;
  for (std::size_t i = 0; i < grid.size(); ++i) unknown.push_back(0.3 * rows[1][i] + 0.6 * rows[3][i] + 1.5);
  // The entry numbers run parallel to the rows, so rows 1 and 3 must come back as 12 and 14. The
  // smaller fraction is in A here, so A is not simply the larger part, and 0.3 + 0.6 shows that
  // the fractions need not add up to 1.
  const std::optional<Mixture> m = BestMixture(unknown, rows, {11, 12, 13, 14, 15});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->entryA, 12);
  EXPECT_EQ(m->entryB, 14);
  EXPECT_NEAR(m->fractionA, 0.3, 1e-6);
  EXPECT_NEAR(m->fractionB, 0.6, 1e-6);
  EXPECT_NEAR(m->offset, 1.5, 1e-5);
  EXPECT_LT(m->rms, 1e-6);

  // A mixture that would need a negative share is fitted with the other
  // entry alone, never below zero.
  for (std::size_t i = 0; i < grid.size(); ++i) unknown[i] = 1.2 * rows[2][i] - 0.4 * rows[0][i];
  // The unknown now contains -0.4 of the first row, which an unconstrained least squares would
  // return as it is. Only the signs of the fractions are checked, not which entries are chosen.
  const std::optional<Mixture> n = BestMixture(unknown, rows, {1, 2, 3, 4, 5});
  ASSERT_TRUE(n);
  EXPECT_GE(n->fractionA, 0);
  EXPECT_GE(n->fractionB, 0);
}

TEST(MatchMixture, DropsAPartUnderFivePercentAndFitsTheOtherAlone) {
  const std::vector<double> grid = Grid(0.5, 2.5, 0.01);
  std::vector<std::vector<double>> rows;
  for (int k = 0; k < 4; ++k) {
    std::vector<double> r;
    for (const double w : grid) r.push_back(30 + 15 * std::sin(w * (k + 2)) + 5 * k * w);
    rows.push_back(r);
  }
  std::vector<double> unknown;
  // Row 3 contributes 0.02, below the five percent limit, so its entry must go. An entryB of 0
  // stands for no second entry.
  for (std::size_t i = 0; i < grid.size(); ++i) unknown.push_back(0.97 * rows[1][i] + 0.02 * rows[3][i] + 2);
  const std::optional<Mixture> m = BestMixture(unknown, rows, {11, 12, 13, 14});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->entryA, 12);
  EXPECT_EQ(m->entryB, 0);
  EXPECT_EQ(m->fractionB, 0);
  // Refitted alone: the least squares of the one entry and the offset.
  double sx = 0, sxx = 0, su = 0, sxu = 0, n = static_cast<double>(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    sx += rows[1][i];
    sxx += rows[1][i] * rows[1][i];
    su += unknown[i];
    sxu += rows[1][i] * unknown[i];
  }
  // The usual straight-line solution, worked out here apart from BestMixture. Row values 1, 2, 3
  // and unknown values 3, 5, 7 give (3 * 34 - 6 * 15) / (3 * 14 - 36) = 2, and the offset (15 - 2
  // * 6) / 3 = 1. The gain is not exactly 0.97, since the remaining entry and the offset take up
  // what they can of the dropped part.
  const double gain = (n * sxu - sx * su) / (n * sxx - sx * sx);
  EXPECT_NEAR(m->fractionA, gain, 1e-9);
  EXPECT_NEAR(m->offset, (su - gain * sx) / n, 1e-9);
  double squares = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double e = unknown[i] - m->fractionA * rows[1][i] - m->offset;
    squares += e * e;
  }
  EXPECT_NEAR(m->rms, std::sqrt(squares / n), 1e-9);
}

// Candidates as the viewer's analysis leaves them.
AnalysedSpectrum Analysed(const std::vector<double>& grid, const std::vector<double>& r) {
  return MakeGridCurve(grid, r)->analysed;
}

TEST(MatchRanking, EqualScoresGoToTheLowerEntryAndTheUnknownItselfIsLeftOut) {
  const std::vector<double> grid = Grid(0.5, 2.5, 0.005);
  const AnalysedSpectrum band = Analysed(grid, Band(grid, 50, 2.2, 0.3));
  const AnalysedSpectrum other = Analysed(grid, Band(grid, 50, 1.4, 0.2));
  // Three entries hold the same curve and are given as 9, 7, 3, so the expected order 3, 7, 9 can
  // come neither from the input order nor from a difference in score.
  Matcher matcher({{9, band}, {4, other}, {7, band}, {3, band}});
  MatchSpectrum unknown;
  unknown.wavelength = grid;
  unknown.reflectance = Band(grid, 40, 2.2, 0.25);
  MatchResult r = matcher.Match(unknown, {});
  ASSERT_EQ(r.ranked.size(), 4u);
  EXPECT_EQ(r.ranked[0].entry, 3);
  EXPECT_EQ(r.ranked[1].entry, 7);
  EXPECT_EQ(r.ranked[2].entry, 9);
  EXPECT_EQ(r.ranked[3].entry, 4);
  // Exact equality is meant: the tie rule applies only if identical curves get identical scores,
  // with no rounding difference between them.
  EXPECT_EQ(r.ranked[0].score, r.ranked[2].score);

  MatchSettings request;
  // Leaving out entry 3 shortens the ranking to three and moves 7 to the front; the entry is
  // removed, not ranked last.
  request.excludeEntry = 3;
  r = matcher.Match(unknown, request);
  ASSERT_EQ(r.ranked.size(), 3u);
  EXPECT_EQ(r.ranked[0].entry, 7);
}

TEST(MatchRanking, AnUnknownOutsideEveryEntryIsRefused) {
  const std::vector<double> grid = Grid(0.5, 2.5, 0.005);
  const AnalysedSpectrum band = Analysed(grid, Band(grid, 50, 2.2, 0.3));
  Matcher matcher({{1, band}});
  MatchSpectrum far;
  // The unknown has 101 points between 5 and 6, the candidate ends at 2.5. There are plenty of
  // points, so the error has to be about the overlap.
  far.wavelength = Grid(5, 6, 0.01);
  far.reflectance.assign(far.wavelength.size(), 40);
  try {
    matcher.Match(far, {});
    FAIL();
  } catch (const MatchError& error) {
    EXPECT_NE(std::string(error.what()).find("no overlap"), std::string::npos);
  }
}

// A library's candidates keep their own 2,151 channels: a pair on them is
// scored over every channel, and a coarser unknown brings them to its own.
TEST(MatchRanking, CandidatesOfThousandsOfChannelsAreMatchedOnTheirOwnChannels) {
  const std::vector<double> fine = Grid(0.35, 2.5, 0.001);
  // 2150 steps of 0.001 give 2151 points. The channel counts below rest on this number.
  ASSERT_EQ(fine.size(), 2151u);
  const AnalysedSpectrum kaolinLike = Analysed(fine, Band(fine, 50, 2.2, 0.3));
  const AnalysedSpectrum other = Analysed(fine, Band(fine, 50, 1.4, 0.2));
  // The right candidate is listed second and has the higher entry number, so neither the input
  // order nor the tie rule can put it first.
  Matcher matcher({{1, other}, {2, kaolinLike}});

  // Measured on the same instrument: the candidates' own wavelengths.
  MatchSpectrum same;
  const SpectrumView k = kaolinLike;
  // The view's wavelengths begin with an element that is no channel, so the copy starts one
  // further on. Kept, it would break the count of 2151 channels expected below.
  same.wavelength.assign(k.wavelength.begin() + 1, k.wavelength.end());
  same.reflectance = Band(same.wavelength, 40, 2.2, 0.3);
  MatchResult r = matcher.Match(same, {});
  ASSERT_EQ(r.ranked.size(), 2u);
  EXPECT_EQ(r.ranked[0].entry, 2);
  EXPECT_EQ(r.ranked[0].channels, 2151);
  // The feature fit is optional, so its presence is asserted before it is read.
  ASSERT_TRUE(r.ranked[0].featureFit);
  EXPECT_GT(*r.ranked[0].featureFit, 0.999);

  MatchSpectrum coarse;
  // This grid has 206 channels and lies inside the candidates' range at both ends, so each channel
  // can be compared and the count must equal the unknown's own.
  coarse.wavelength = Grid(0.4, 2.45, 0.01);
  coarse.reflectance = Band(coarse.wavelength, 40, 2.2, 0.3);
  r = matcher.Match(coarse, {});
  ASSERT_EQ(r.ranked.size(), 2u);
  EXPECT_EQ(r.ranked[0].entry, 2);
  EXPECT_EQ(r.ranked[0].channels, static_cast<int>(coarse.wavelength.size()));
  EXPECT_TRUE(r.ranked[0].unknownGrid);
}

}  // namespace
}  // namespace litvis
