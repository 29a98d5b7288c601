#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "machine/run_time_error.h"
#include "spectrum/spectrum.h"
#include "support/case_name.h"

namespace litvis {
namespace {

constexpr float kUntouched = -12345.0f;

struct Points {
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::int16_t pointCount = 0;
};

Points MakePoints(const std::vector<float>& wavelengths, const std::vector<float>& reflectances) {
  Points p;
  for (std::size_t i = 0; i < wavelengths.size(); ++i) {
    p.wavelength[i + 1] = wavelengths[i];
    p.reflectance[i + 1] = reflectances[i];
  }
  p.pointCount = static_cast<std::int16_t>(wavelengths.size());
  return p;
}

struct Result {
  HullArray hull;
  HullArray continuumRemoved;
};

Result RunContinuum(const Points& p) {
  Result r;
  r.hull.fill(kUntouched);
  r.continuumRemoved.fill(kUntouched);
  ComputeContinuum(p.wavelength, p.reflectance, r.hull, r.continuumRemoved, p.pointCount);
  return r;
}

struct ContinuumCase {
  const char* name;
  std::vector<float> wavelengths;
  std::vector<float> reflectances;
  // Points that start a segment: hull equals the reflectance bit for bit and
  // the removed value is exactly 100.
  std::vector<int> vertices;
  // Further exact expectations: {slot, hull, continuumRemoved}.
  std::vector<std::array<float, 3>> exact;
};

void PrintTo(const ContinuumCase& c, std::ostream* os) { *os << c.name; }

class ContinuumTest : public testing::TestWithParam<ContinuumCase> {};

TEST_P(ContinuumTest, BuildsHull) {
  const ContinuumCase& c = GetParam();
  const Points p = MakePoints(c.wavelengths, c.reflectances);
  const Result r = RunContinuum(p);
  for (int v : c.vertices) {
    EXPECT_EQ(r.hull[v], p.reflectance[v]) << "vertex " << v;
    EXPECT_EQ(r.continuumRemoved[v], 100.0f) << "vertex " << v;
  }
  for (const auto& e : c.exact) {
    const int slot = static_cast<int>(e[0]);
    EXPECT_EQ(r.hull[slot], e[1]) << "slot " << slot;
    EXPECT_EQ(r.continuumRemoved[slot], e[2]) << "slot " << slot;
  }
  // The last point ends the last segment: its reflectance up to rounding.
  const int last = p.pointCount;
  EXPECT_FLOAT_EQ(r.hull[last], p.reflectance[last]);
  EXPECT_FLOAT_EQ(r.continuumRemoved[last], 100.0f);
  // Nothing outside slots 1..pointCount is written.
  EXPECT_EQ(r.hull[0], kUntouched);
  EXPECT_EQ(r.continuumRemoved[0], kUntouched);
  EXPECT_EQ(r.hull[last + 1], kUntouched);
  EXPECT_EQ(r.continuumRemoved[last + 1], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Spectrum, ContinuumTest,
    testing::Values(
        ContinuumCase{"TwoPointsOneSegment", {1.0f, 1.5f}, {30, 70}, {1}, {}},
        ContinuumCase{"SingleDip",
                      {1.0f, 1.1f, 1.2f, 1.3f, 1.4f},
                      {50, 50, 40, 50, 50},
                      {1, 2, 4},
                      {{3, 50.0f, 80.0f}}},
        // Every point above the chord of its neighbours is a vertex.
        ContinuumCase{"Arch",
                      {1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f},
                      {10, 18, 22, 24, 22, 18},
                      {1, 2, 3, 4, 5},
                      {}},
        ContinuumCase{"CollinearMiddleIsVertex", {1.0f, 2.0f, 3.0f}, {10, 20, 30}, {1, 2}, {}},
        // Both chords from point 1 round to the same slope; the chord to point
        // 3 evaluated at point 2 would give 21.899998, so only the nearest of
        // equal slopes leaves point 2 exactly on its reflectance.
        ContinuumCase{"EqualRoundedSlopesNearestWins",
                      {1.0f, 1.002f, 1.004f},
                      {10, 21.9f, 33.8f},
                      {1, 2},
                      {}},
        // A point of zero reflectance inside a segment divides 0 by the hull.
        ContinuumCase{
            "ZeroInsideSegment", {1.0f, 1.1f, 1.2f}, {50, 0, 50}, {1}, {{2, 50.0f, 0.0f}}},
        // Every chord from point 1 is steeper than the slope floor: the next
        // point becomes the vertex along its own chord.
        ContinuumCase{"AllChordsBelowFloorTakeNextPoint",
                      {1.0f, 1.001f, 1.0011f},
                      {150, 10, 9.9f},
                      {1, 2},
                      {}}),
    test::CaseName());

TEST(SpectrumContinuumTest, FewerThanTwoPointsLeaveArraysAlone) {
  for (std::int16_t count : {std::int16_t{0}, std::int16_t{1}, std::int16_t{-5}}) {
    Points p = MakePoints({1.0f, 1.1f}, {40, 50});
    p.pointCount = count;
    const Result r = RunContinuum(p);
    for (int j = 0; j <= 3; ++j) {
      EXPECT_EQ(r.hull[j], kUntouched);
      EXPECT_EQ(r.continuumRemoved[j], kUntouched);
    }
  }
}

struct FailureCase {
  const char* name;
  std::vector<float> wavelengths;
  std::vector<float> reflectances;
  ErrorKind kind;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ContinuumFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ContinuumFailureTest, Raises) {
  const FailureCase& c = GetParam();
  const Points p = MakePoints(c.wavelengths, c.reflectances);
  try {
    RunContinuum(p);
    FAIL() << "no error raised";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), c.kind);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spectrum, ContinuumFailureTest,
    testing::Values(
        FailureCase{"TwoPointsOnOneWavelength",
                    {1.0f, 1.1f, 1.1f},
                    {20, 40, 30},
                    ErrorKind::kDivisionByZero},
        // A vertex of zero reflectance gives a hull of exactly 0.
        FailureCase{
            "FirstPointClippedToZero", {1.0f, 1.1f, 1.2f}, {0, 10, 20}, ErrorKind::kDivisionByZero},
        FailureCase{"SlopeBeyondSingleRange", {0.0f, 1e-38f}, {0, 100}, ErrorKind::kOverflow},
        FailureCase{
            "DifferenceBeyondSingleRange", {1.0f, 2.0f}, {3e38f, -3e38f}, ErrorKind::kOverflow}),
    test::CaseName());

}  // namespace
}  // namespace litvis
