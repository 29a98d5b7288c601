// Entries on one wavelength grid: the union of their own wavelengths, each
// entry's own values where it has them, the line between its points where
// it has none, no value outside its range.

#include "export/library_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace litvis {
namespace {

// Marks a wavelength at which an entry has no value. NaN is unequal even to itself, so it has to
// be tested with isnan.
constexpr float kNone = NAN;

struct GridCase {
  const char* name;
  std::vector<std::vector<std::pair<float, float>>> entries;  // (um, percent) as kept
  std::vector<float> grid;
  // One row for each entry, in the order of the entries, with one value for each grid wavelength.
  std::vector<std::vector<float>> values;
};

class OneGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(OneGrid, HoldsEveryEntry) {
  std::vector<LibraryEntry> entries;
  for (const auto& points : GetParam().entries) {
    LibraryEntry e;
    // Wavelength and reflectance are parallel arrays, so both grow together and in the case's
    // order, which need not be ascending.
    for (const auto& [w, r] : points) {
      e.wavelength.push_back(w);
      e.reflectance.push_back(r);
    }
    entries.push_back(e);
  }
  const CommonGrid grid = OnOneGrid(entries);
  EXPECT_EQ(grid.wavelength, GetParam().grid);
  // The sizes are asserted, not just expected, because the loops below index both tables by the
  // same positions.
  ASSERT_EQ(grid.values.size(), GetParam().values.size());
  for (std::size_t e = 0; e < grid.values.size(); ++e) {
    ASSERT_EQ(grid.values[e].size(), GetParam().values[e].size());
    for (std::size_t i = 0; i < grid.values[e].size(); ++i) {
      const float want = GetParam().values[e][i];
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(grid.values[e][i])) << e << "," << i;
      } else {
        // A value between two points is calculated, so a few units of rounding are allowed, while
        // the grid above must match exactly.
        EXPECT_FLOAT_EQ(grid.values[e][i], want) << e << "," << i;
      }
    }
  }
}

// In TwoTablesMeetOnTheLine the second entry has 50 at 0.6 and 70 at 0.8, so 0.7 lies halfway and
// gives 60; the first ends at 0.7 and has nothing at 0.8. In the overlapping case the points
// arrive out of order: 0.55 is sorted into place, and of the two values at 0.6 the earlier, 20,
// wins over 99.
INSTANTIATE_TEST_SUITE_P(
    Entries, OneGrid,
    ::testing::Values(
        GridCase{"OneTableKeepsItsOwnValues",
                 {{{0.5f, 10}, {0.6f, 20}}, {{0.5f, 30}, {0.6f, 40}}},
                 {0.5f, 0.6f},
                 {{10, 20}, {30, 40}}},
        GridCase{"TwoTablesMeetOnTheLine",
                 {{{0.5f, 10}, {0.7f, 30}}, {{0.6f, 50}, {0.8f, 70}}},
                 {0.5f, 0.6f, 0.7f, 0.8f},
                 {{10, 20, 30, kNone}, {kNone, 50, 60, 70}}},
        GridCase{"OverlappingRangesKeepTheFirstPointAtAWavelength",
                 {{{0.5f, 10}, {0.6f, 20}, {0.6f, 99}, {0.55f, 15}}},
                 {0.5f, 0.55f, 0.6f},
                 {{10, 15, 20}}},
        GridCase{"OnePointIsAValueAtOneWavelength",
                 {{{0.6f, 42}}, {{0.5f, 1}, {0.7f, 3}}},
                 {0.5f, 0.6f, 0.7f},
                 {{kNone, 42, kNone}, {1, 2, 3}}},
        GridCase{"AnEntryWithoutPointsHasNoValue",
                 {{}, {{0.5f, 1}}},
                 {0.5f},
                 {{kNone}, {1}}}),
    test::CaseName());

TEST(EnviLibraryHeader, NamesEverySpectrumAsOneItemEach) {
  // A comma separates names in the header's list and braces enclose it, so either inside a name
  // would break the list. Each such character, like the control byte in the next name, becomes one
  // underscore.
  LibraryEntry a{"CM9, ground {fine}", "001-CM9", {0.5f}, {1}};
  LibraryEntry b{"KGa\x1b-1", "002-KGa-1", {0.5f}, {2}};
  const std::vector<LibraryEntry> entries = {a, b};
  const std::string header = EnviLibraryHeader(entries, OnOneGrid(entries));
  EXPECT_NE(header.find("spectra names = {CM9_ ground _fine_, KGa_-1}\n"), std::string::npos)
      << header;
  EXPECT_NE(header.find("wavelength units = Micrometers\n"), std::string::npos);
  // Two entries times one wavelength, at four bytes a value.
  EXPECT_EQ(EnviLibraryData(OnOneGrid(entries)).size(), 2u * 4u);
}

}  // namespace
}  // namespace litvis
