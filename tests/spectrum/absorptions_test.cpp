#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "spectrum/spectrum.h"
#include "support/case_name.h"

namespace litvis {
namespace {

struct AbsorptionCase {
  const char* name;
  std::vector<float> reflectance;  // slots 1..
  std::vector<float> hull;         // slots 1..; empty: 60 everywhere
  std::vector<float> removed;      // slots 1..; empty: reflectance / hull * 100
  std::vector<std::int16_t> expected;
};

void PrintTo(const AbsorptionCase& c, std::ostream* os) { *os << c.name; }

class AbsorptionTest : public testing::TestWithParam<AbsorptionCase> {};

TEST_P(AbsorptionTest, FindsAndOrdersBands) {
  const AbsorptionCase& c = GetParam();
  SpectrumArray reflectance{};
  HullArray hull{};
  HullArray removed{};
  for (std::size_t i = 0; i < c.reflectance.size(); ++i) {
    const int slot = static_cast<int>(i) + 1;
    reflectance[slot] = c.reflectance[i];
    hull[slot] = c.hull.empty() ? 60.0f : c.hull[i];
    removed[slot] = c.removed.empty() ? reflectance[slot] / hull[slot] * 100.0f : c.removed[i];
  }
  AbsorptionList index;
  index.fill(-1);
  std::int16_t count = -1;
  DetectAbsorptions(hull, removed, reflectance, static_cast<std::int16_t>(c.reflectance.size()),
                    index, count);
  ASSERT_EQ(count, static_cast<std::int16_t>(c.expected.size()));
  for (std::size_t a = 0; a < c.expected.size(); ++a) {
    EXPECT_EQ(index[a + 1], c.expected[a]) << "position " << a + 1;
  }
  EXPECT_EQ(index[0], -1);
  EXPECT_EQ(index[c.expected.size() + 1], -1);
}

INSTANTIATE_TEST_SUITE_P(
    Spectrum, AbsorptionTest,
    testing::Values(
        AbsorptionCase{"OneBand", {50, 50, 50, 50, 40, 50, 50, 50, 50}, {}, {}, {5}},
        // Seven points leave no candidate, however deep the dip.
        AbsorptionCase{"FewerThanEightPoints", {50, 50, 50, 10, 50, 50, 50}, {}, {}, {}},
        AbsorptionCase{"EightPointsOneCandidate", {50, 50, 50, 10, 50, 50, 50, 50}, {}, {}, {4}},
        // Depth is absolute and strict: exactly 2 is no band, 2.01 is.
        AbsorptionCase{"DepthOfExactly2",
                       {51, 51, 51, 50, 51, 51, 51, 51, 51},
                       {52, 52, 52, 52, 52, 52, 52, 52, 52},
                       {},
                       {}},
        AbsorptionCase{"DepthOf2_01",
                       {51, 51, 51, 50, 51, 51, 51, 51, 51},
                       {52.01f, 52.01f, 52.01f, 52.01f, 52.01f, 52.01f, 52.01f, 52.01f, 52.01f},
                       {},
                       {4}},
        // Neither of two equal lowest values is strictly lower than the other.
        AbsorptionCase{"FlatBottom", {50, 50, 50, 45, 40, 40, 45, 50, 50, 50}, {}, {}, {}},
        // Every neighbour up to three away must be higher.
        AbsorptionCase{
            "LowerPointThreeBefore", {50, 39, 45, 44, 40, 44, 45, 50, 50, 50}, {}, {}, {}},
        AbsorptionCase{
            "LowerPointThreeAfter", {50, 50, 50, 44, 40, 44, 45, 39, 50, 50}, {}, {}, {}},
        // Minima at point 3 and at pointCount - 3 are outside the candidates.
        AbsorptionCase{"MinimumAtPoint3", {50, 50, 40, 50, 50, 50, 50, 50, 50, 50}, {}, {}, {}},
        AbsorptionCase{
            "MinimumAtPointCountMinus3", {50, 50, 50, 50, 50, 50, 50, 40, 50, 50, 50}, {}, {}, {}},
        AbsorptionCase{
            "MinimumAtPointCountMinus4", {50, 50, 50, 50, 50, 50, 40, 50, 50, 50, 50}, {}, {}, {7}},
        // 90, 90 and 80 found as x, y, z: z swaps with x first, then x (90)
        // is not below y (90), so the list ends z, y, x.
        AbsorptionCase{
            "EqualValuesOrderZYX",
            {50, 50, 50, 40, 50, 50, 50, 40, 50, 50, 50, 40, 50, 50, 50, 50},
            {},
            {100, 100, 100, 90, 100, 100, 100, 90, 100, 100, 100, 80, 100, 100, 100, 100},
            {12, 8, 4}},
        AbsorptionCase{"DeepestFirst",
                       {50, 50, 50, 40, 50, 50, 50, 30, 50, 50, 50, 45, 50, 50, 50, 50},
                       {},
                       {},
                       {8, 4, 12}}),
    test::CaseName());

}  // namespace
}  // namespace litvis
