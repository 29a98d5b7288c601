/*
 * Checks the text that GraphReadout gives for a position on the graph. A small hand-made spectrum
 * is filled into the viewer's array types, passed as a SpectrumView and read at one world position
 * per case. Positions inside the plot or the strip give values and the nearest point or band, and
 * other positions give an empty string.
 */
#include "app/graph_readout.h"

#include <gtest/gtest.h>

#include <memory>

#include "graph/graph.h"
#include "spectrum/spectrum.h"
#include "support/case_name.h"

namespace litvis {
namespace {

// Four points at 1.0, 1.5, 2.0 and 2.5 micrometres, one band at 2.0, in
// the viewer's own arrays.
struct Spectrum {
  // The arrays are used from index 1, as the viewer does, so slot 0 stays zero.
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  HullArray hull{};
  HullArray continuumRemoved{};
  AbsorptionList absorptionIndex{};
  Spectrum() {
    const float w[] = {1.0f, 1.5f, 2.0f, 2.5f};
    const float r[] = {40.0f, 42.0f, 30.0f, 44.0f};
    const float h[] = {40.0f, 42.0f, 43.0f, 44.0f};
    for (int i = 1; i <= 4; ++i) {
      wavelength[i] = w[i - 1];
      reflectance[i] = r[i - 1];
      hull[i] = h[i - 1];
      // Reflectance as a percentage of the hull: for point 3 this is 100 * 30 / 43 = 69.8.
      continuumRemoved[i] = 100.0f * r[i - 1] / h[i - 1];
    }
    // Band 1 sits at point 3, which is 2.0 micrometres.
    absorptionIndex[1] = 3;
  }
  // The counts are given per case, so a case can claim no points or no bands while the arrays stay
  // filled.
  SpectrumView Data(std::int16_t points, std::int16_t bands, std::int16_t scale) const {
    return {wavelength, reflectance, hull, continuumRemoved, absorptionIndex, points, bands, 0, scale};
  }
};

struct ReadoutCase {
  const char* name;
  float x;
  float y;
  std::int16_t points;
  std::int16_t bands;
  std::int16_t scale;
  std::string expected;
};

class GraphReadoutTest : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P(GraphReadoutTest, Reads) {
  const ReadoutCase& c = GetParam();
  const auto spectrum = std::make_unique<Spectrum>();
  // Traced for the first case: x 15.1 gives (15.1 - 5) / 5 = 2.02 and y 6.5 gives (6.5 - 3.5) * 10
  // = 30 percent, nearest to point 3. At scale 2, y 9.5 gives 6 * 10 / 2 = 30 instead of 60. In
  // the strip, y 17 gives 0.5 * 50 = 25, beside a band depth of 100 - 69.8 = 30.2.
  EXPECT_EQ(GraphReadout(spectrum->Data(c.points, c.bands, c.scale), c.x, c.y), c.expected);
}

// World x = 5 + wavelength * 5; y in the plot = 3.5 + percent * scale / 10;
// y in the strip = 16.5 + depth / 50.
INSTANTIATE_TEST_SUITE_P(
    Positions, GraphReadoutTest,
    ::testing::Values(
        ReadoutCase{"PlotNearTheBand", 15.1f, 6.5f, 4, 1, 1,
                    "2.020 \u00b5m  30.0 %  |  point 3 at 2.000 \u00b5m: reflectance 30.0 %, "
                    "hull 43.0 %, continuum removed 69.8 %"},
        // The vertical scale stretches the axis: the same height reads lower.
        ReadoutCase{"PlotAtScaleTwo", 10.0f, 9.5f, 4, 1, 2,
                    "1.000 \u00b5m  30.0 %  |  point 1 at 1.000 \u00b5m: reflectance 40.0 %, "
                    "hull 40.0 %, continuum removed 100.0 %"},
        ReadoutCase{"PlotWithoutPoints", 10.0f, 9.5f, 0, 0, 1, "1.000 \u00b5m  60.0 %"},
        ReadoutCase{"StripNearTheBand", 14.0f, 17.0f, 4, 1, 1,
                    "depth 25.0 %  |  band 1 at 2.000 \u00b5m, depth 30.2 %"},
        ReadoutCase{"StripWithoutBands", 14.0f, 18.5f, 4, 0, 1, "depth 100.0 %  |  no bands"},
        ReadoutCase{"BetweenTheBoxes", 10.0f, 16.0f, 4, 1, 1, ""},
        ReadoutCase{"AbsorptionTable", 25.0f, 18.0f, 4, 1, 1, ""},
        ReadoutCase{"LeftOfThePlot", 4.9f, 9.5f, 4, 1, 1, ""}),
    test::CaseName());

}  // namespace
}  // namespace litvis
