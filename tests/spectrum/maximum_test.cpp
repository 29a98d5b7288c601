/*
 * Checks the peak search and the choice of vertical scale as a chain: a case fills reflectance
 * from slot 1, runs FindMaximum over its point count and hands the result to ChooseVerticalScale.
 * The cases fix the limit between the two scales: a peak of exactly 60 still gives 2, while 60.01
 * gives 1.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "spectrum/spectrum.h"
#include "support/case_name.h"

namespace litvis {
namespace {

struct MaximumCase {
  const char* name;
  std::vector<float> slots;  // slots 1.. of reflectance
  // May be smaller than the number of filled slots, so a case can put a larger value above the
  // count, such as 99 in slot 4 with a count of 3.
  std::int16_t pointCount;
  float maxReflectance;
  std::int16_t verticalScale;
};

void PrintTo(const MaximumCase& c, std::ostream* os) { *os << c.name; }

class MaximumTest : public testing::TestWithParam<MaximumCase> {};

TEST_P(MaximumTest, FindsMaximumAndScale) {
  const MaximumCase& c = GetParam();
  SpectrumArray reflectance{};
  reflectance[0] = 1000;  // slot 0 is never looked at
  for (std::size_t i = 0; i < c.slots.size(); ++i) reflectance[i + 1] = c.slots[i];
  // No case expects -1, so a search that left its output unset would fail.
  float maxReflectance = -1;
  FindMaximum(reflectance, c.pointCount, maxReflectance);
  EXPECT_EQ(maxReflectance, c.maxReflectance);
  std::int16_t verticalScale = 0;
  ChooseVerticalScale(maxReflectance, verticalScale);
  EXPECT_EQ(verticalScale, c.verticalScale);
}

INSTANTIATE_TEST_SUITE_P(
    Spectrum, MaximumTest,
    testing::Values(MaximumCase{"PeakOfExactly60IsMagnified", {10, 60.0f, 20}, 3, 60.0f, 2},
                    MaximumCase{"PeakOf60_01IsNot", {10, 60.01f, 20}, 3, 60.01f, 1},
                    MaximumCase{"OnePointIsItsOwnMaximum", {42, 99}, 1, 42, 2},
                    // With no kept point slot 1 still holds the raw first value
                    // of the file, unclipped, and it decides the scale.
                    MaximumCase{"NoPointUsesRawSlot1", {200, 0}, 0, 200, 1},
                    MaximumCase{"NoPointNegativeSlot1", {-7, 90}, 0, -7, 2},
                    MaximumCase{"ClippedEverywhere", {150, 150, 150, 150}, 4, 150, 1},
                    MaximumCase{"SlotsAbovePointCountIgnored", {10, 30, 20, 99}, 3, 30, 2},
                    MaximumCase{"LastPointCounts", {10, 20, 61}, 3, 61, 1}),
    test::CaseName());

}  // namespace
}  // namespace litvis
