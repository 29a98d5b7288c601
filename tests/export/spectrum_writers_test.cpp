// The writers on analysed spectra that are not the viewer's: a library's
// thousands of points are written whole, and a spectrum without points
// gives headers and frames, never a read past its values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/graph_readout.h"
#include "export/csv_export.h"
#include "export/figure.h"
#include "export/json_export.h"
#include "export/overlay_figure.h"

namespace litvis {
namespace {

// A flat 50 percent with one Gaussian dip at 2.2 um that goes 30 percent deep, to about 35. The
// step is 0.001 um, so 2151 points run from 0.35 to 2.5 um.
EntrySpectrum LibrarySpectrum(int count) {
  std::vector<float> w, r;
  for (int i = 0; i < count; ++i) {
    const float x = 0.35f + 0.001f * static_cast<float>(i);
    w.push_back(x);
    r.push_back(50.0f * (1.0f - 0.3f * std::exp(-(x - 2.2f) * (x - 2.2f) / 0.0002f)));
  }
  return {{"library/kaolinite.txt", "", "", ""}, AnalysedSpectrum::Analyse(w, r)};
}

// Counts line ends, so a last line without its newline would not be counted.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(SpectrumWritersTest, EveryPointOfALibrarySpectrumIsWritten) {
  const auto entry = std::make_unique<CatalogEntry>();
  // Holds a plain pointer to the entry, which the unique_ptr above keeps alive for the whole test.
  const NumberedEntry numbered{1, entry.get()};
  const EntrySpectrum s = LibrarySpectrum(2151);
  const std::string text = EntryJsonText(numbered, s, {});
  // The text can be had directly or by way of a JSON document; both ways must give the same bytes.
  EXPECT_EQ(text, JsonText(EntryJson(numbered, s, {})));
  const nlohmann::json doc = nlohmann::json::parse(text);
  for (const char* key :
       {"wavelength_um", "reflectance_percent", "hull_percent", "continuum_removed_percent"}) {
    EXPECT_EQ(doc["spectrum"]["points"][key].size(), 2151u) << key;
  }
  // Asserted because the next line reads the first band.
  ASSERT_GE(doc["bands"].size(), 1u);
  // The tolerance is one sampling step, so the band has to be placed at the bottom of the dip or
  // right beside it.
  EXPECT_NEAR(doc["bands"][0]["wavelength_um"].get<double>(), 2.2, 0.001);
  EXPECT_EQ(doc["spectrum"]["file"], "library/kaolinite.txt");
  // One header line and 2151 points.
  EXPECT_EQ(Lines(SpectrumCsv(s.analysis)), 2152u);
  EXPECT_EQ(OverlayCurveOf(numbered, s.analysis).wavelength.size(), 2151u);
}

TEST(SpectrumWritersTest, ASpectrumWithoutPointsGivesHeadersAndFrames) {
  const auto entry = std::make_unique<CatalogEntry>();
  const NumberedEntry numbered{1, entry.get()};
  // Never analysed, and analysed from nothing.
  const std::vector<float> none;
  // The first element stays as default construction leaves it; the second goes through the
  // analysis with empty input. Both must behave alike in the loop.
  std::vector<EntrySpectrum> spectra(2);
  spectra[1].analysis = AnalysedSpectrum::Analyse(none, none);
  for (const EntrySpectrum& s : spectra) {
    const nlohmann::json doc = nlohmann::json::parse(EntryJsonText(numbered, s, {}));
    EXPECT_TRUE(doc["spectrum"]["points"]["wavelength_um"].empty());
    EXPECT_TRUE(doc["bands"].empty());
    // Only the header line is left, here and for the bands.
    EXPECT_EQ(Lines(SpectrumCsv(s.analysis)), 1u);
    EXPECT_EQ(Lines(BandsCsv(s.analysis)), 1u);
    // The closing tag shows that the drawing was carried through to its end.
    EXPECT_NE(DrawFigure(numbered, s, FigureFormat::kSvg).find("</svg>"), std::string::npos);
    EXPECT_TRUE(OverlayCurveOf(numbered, s.analysis).wavelength.empty());
    // Over the plot and over the depth strip.
    EXPECT_EQ(GraphReadout(s.analysis, 10.0f, 9.5f).find("point"), std::string::npos);
    EXPECT_NE(GraphReadout(s.analysis, 14.0f, 17.0f).find("no bands"), std::string::npos);
  }
}

}  // namespace
}  // namespace litvis
