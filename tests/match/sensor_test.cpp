// Spectra seen through a sensor's bands: against the USGS's own
// convolutions of real library spectra (tests/fixtures/sensors), and
// against curves whose band values are known (a flat and a straight-line
// spectrum, coverage at the 99 % limit, gaps, channels to clean); the
// built-in sensors; sensor files and values at bands in each form, and
// what is refused.

#include <random>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "diskmaker/sources/spectrum_formats.h"
#include "match/sensor.h"
#include "match/sensor_match.h"
#include "app/sensor_files.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

const fs::path kLibrary = test::Fixture("sensors") / "ASCIIdata";

// One band of `count` samples from `from` on, 0.001 um apart, with these
// responses (all 1 when empty).
Sensor OneBand(double from, int count, double fwhm, std::vector<double> response = {}) {
  Sensor sensor;
  sensor.name = "test";
  SensorBand band;
  band.name = "b";
  band.fwhm = fwhm;
  for (int k = 0; k < count; ++k) {
    band.wavelength.push_back(from + 0.001 * k);
    band.response.push_back(response.empty() ? 1.0 : response[static_cast<std::size_t>(k)]);
  }
  band.centre = from + 0.0005 * (count - 1);
  sensor.bands.push_back(std::move(band));
  return sensor;
}

std::vector<double> Grid(double from, double to, double step) {
  std::vector<double> grid;
  for (int k = 0; from + step * k <= to + 1e-12; ++k) grid.push_back(from + step * k);
  return grid;
}

std::vector<double> Constant(const std::vector<double>& grid, double level) {
  return std::vector<double>(grid.size(), level);
}

TEST(SensorConvolution, EqualsTheUsgsConvolutionsOfTheFixtureSpectra) {
  const std::map<std::string, std::string> prefixes = {
      {"aster", "ASTER/ChapterM_Minerals/S07ASTER"},
      {"worldview3", "WorldView3/ChapterM_Minerals/S07WV3"},
      {"sentinel2", "Sentinel2/ChapterM_Minerals/S07SNTL2"},
      {"landsat8", "Landsat8/ChapterM_Minerals/S07LSAT8"}};
  // Where the USGS gives a value and litvis none: lepidolite's Beckman
  // spectrum has deleted channels across Sentinel-2's B10, which the USGS
  // convolution bridges.
  const std::set<std::string> usgsOnly = {"Lepidolite_HS167.3B_BECKb_AREF sentinel2 B10"};
  // Every band within 0.01 of the USGS's value, and all but one within
  // 0.002 (over the whole library, 99.9 % of WorldView-3's are).
  const std::set<std::string> beyond0002 = {"Lepidolite_HS167.3B_BECKb_AREF worldview3 SWIR6"};
  std::set<std::string> foundUsgsOnly, foundBeyond;
  int compared = 0;
  for (const char* spectrum : {"Kaolinite_CM9_BECKb_AREF", "Alunite_HS295.3B_ASDFRa_AREF",
                               "Lepidolite_HS167.3B_BECKb_AREF", "Kaolinite_CM9_NIC4b_RREF"}) {
    const std::vector<LibrarySpectrum> read = ReadSpectraAt(
        (kLibrary / "ASCIIdata_splib07a/ChapterM_Minerals" / ("splib07a_" + std::string(spectrum) + ".txt"))
            .string());
    ASSERT_EQ(read.size(), 1u);
    for (const auto& [name, prefix] : prefixes) {
      SCOPED_TRACE(std::string(spectrum) + " at " + name);
      const Sensor& sensor = *FindBuiltInSensor(name);
      const fs::path theirs =
          kLibrary / ("ASCIIdata_splib07b_rs" + prefix + "_" + spectrum + ".txt");
      const std::optional<BandTable> usgs =
          ParseBandValues(test::ReadBytes(theirs), theirs.string(), sensor, 1.0);
      ASSERT_TRUE(usgs.has_value());
      const std::vector<double> ours = BandValues(sensor, read[0].wavelengths, read[0].values);
      for (std::size_t b = 0; b < sensor.bands.size(); ++b) {
        const double u = usgs->spectra[0].values[b];
        if (std::isnan(ours[b])) {
          if (!std::isnan(u)) foundUsgsOnly.insert(std::string(spectrum) + " " + name + " " + sensor.bands[b].name);
          continue;
        }
        ASSERT_FALSE(std::isnan(u)) << "litvis gives band " << sensor.bands[b].name << " a value";
        EXPECT_NEAR(ours[b], u, 0.01) << "band " << sensor.bands[b].name;
        if (std::abs(ours[b] - u) > 0.002)
          foundBeyond.insert(std::string(spectrum) + " " + name + " " + sensor.bands[b].name);
        ++compared;
      }
    }
  }
  EXPECT_EQ(foundUsgsOnly, usgsOnly);
  EXPECT_EQ(foundBeyond, beyond0002);
  EXPECT_GT(compared, 120);
}

struct CoverCase {
  const char* name;
  std::vector<double> wavelength, values;
  double expected;  // NaN: the band has no value
};

// A band of 200 equal responses over 1.000 to 1.199 um, FWHM 0.05.
TEST(SensorConvolution, HasAValueOnlyWhereTheSpectrumCoversTheBand) {
  const Sensor sensor = OneBand(1.0, 200, 0.05);
  const double none = std::nan("");
  std::vector<double> gapped, gappedValues, bridged, bridgedValues;
  for (const double w : Grid(0.9, 1.3, 0.005)) {
    // A gap of 0.06 um (more than the FWHM) over 30 % of the band, and one
    // of 0.04 um.
    if (!(w > 1.02 && w < 1.08)) gapped.push_back(w), gappedValues.push_back(30);
    if (!(w > 1.02 && w < 1.06)) bridged.push_back(w), bridgedValues.push_back(30);
  }
  const std::vector<CoverCase> cases = {
      {"from the band's second sample: 99.5 % covered", Grid(1.001, 1.3, 0.001),
       Constant(Grid(1.001, 1.3, 0.001), 20), 20},
      {"from its fourth: 98.5 %", Grid(1.003, 1.3, 0.001), Constant(Grid(1.003, 1.3, 0.001), 20),
       none},
      {"ending two samples early: 99 %", Grid(0.9, 1.197, 0.001),
       Constant(Grid(0.9, 1.197, 0.001), 20), 20},
      {"ending three samples early: 98.5 %", Grid(0.9, 1.196, 0.001),
       Constant(Grid(0.9, 1.196, 0.001), 20), none},
      {"a gap wider than the FWHM", gapped, gappedValues, none},
      {"a gap narrower than the FWHM is bridged", bridged, bridgedValues, 30},
      {"no channel", {}, {}, none},
      {"beside the band", Grid(1.3, 1.5, 0.01), Constant(Grid(1.3, 1.5, 0.01), 20), none},
  };
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = BandValues(sensor, c.wavelength, c.values)[0];
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else {
      EXPECT_NEAR(got, c.expected, 1e-12);
    }
  }
}

TEST(SensorConvolution, IsTheResponseWeightedMeanOfTheInterpolatedSpectrum) {
  // A straight line r = 10 + 20 w seen through a rising response: the value
  // is the line at the response-weighted mean wavelength (the responses
  // themselves weigh the samples, as the USGS weighs them; no interval
  // widths).
  std::vector<double> response(50);
  std::iota(response.begin(), response.end(), 1.0);
  const Sensor sensor = OneBand(2.0, 50, 0.03, response);
  double weighted = 0, total = 0;
  for (std::size_t k = 0; k < response.size(); ++k) {
    weighted += response[k] * sensor.bands[0].wavelength[k];
    total += response[k];
  }
  // Channels 7 nm apart never fall on the samples, so every value is
  // interpolated.
  const std::vector<double> w = Grid(1.9, 2.2, 0.007);
  std::vector<double> line;
  for (const double x : w) line.push_back(10 + 20 * x);
  EXPECT_NEAR(BandValues(sensor, w, line)[0], 10 + 20 * weighted / total, 1e-9);

  // The same line with channels to clean: given backwards, a deleted
  // channel, a NaN, an infinity, and a wavelength given twice (its mean
  // counts).
  std::vector<double> messy(w.rbegin(), w.rend()), values;
  for (const double x : messy) values.push_back(10 + 20 * x);
  messy.insert(messy.end(), {2.02, 2.03, 2.04, 2.1, 2.1});
  values.insert(values.end(), {-1.23e34, std::nan(""), INFINITY, 10 + 20 * 2.1 - 5, 10 + 20 * 2.1 + 5});
  EXPECT_NEAR(BandValues(sensor, messy, values)[0], 10 + 20 * weighted / total, 1e-9);
}

TEST(SensorGaussian, RespondsHalfAtHalfItsWidthAndSeesALineAtItsCentre) {
  const std::vector<double> centres = {0.55, 1.65}, widths = {0.08, 0.02};
  const Sensor sensor = GaussianSensor("g", "", centres, widths, {"V", "S"});
  ASSERT_EQ(sensor.bands.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    const SensorBand& band = sensor.bands[b];
    EXPECT_NEAR(band.wavelength.front(), centres[b] - 1.5 * widths[b], 1e-12);
    EXPECT_NEAR(band.wavelength.back(), centres[b] + 1.5 * widths[b], 1e-12);
    const auto at = [&](double w) {
      for (std::size_t k = 0; k < band.wavelength.size(); ++k) {
        if (std::abs(band.wavelength[k] - w) < 1e-12) return band.response[k];
      }
      return std::nan("");
    };
    EXPECT_NEAR(at(centres[b]), 1.0, 1e-12);
    EXPECT_NEAR(at(centres[b] - widths[b] / 2), 0.5, 1e-12);
    EXPECT_NEAR(at(centres[b] + widths[b] / 2), 0.5, 1e-12);
  }
  const std::vector<double> w = Grid(0.3, 2.5, 0.003);
  std::vector<double> line;
  for (const double x : w) line.push_back(5 + 40 * x);
  const std::vector<double> got = BandValues(sensor, w, line);
  EXPECT_NEAR(got[0], 5 + 40 * 0.55, 1e-9);
  EXPECT_NEAR(got[1], 5 + 40 * 1.65, 1e-9);

  EXPECT_THROW(GaussianSensor("g", "", std::vector<double>{0.5}, std::vector<double>{0.0}), SensorError);
  EXPECT_THROW(GaussianSensor("g", "", std::vector<double>{0.5}, std::vector<double>{0.01, 0.02}),
               SensorError);
  EXPECT_THROW(GaussianSensor("g", "", centres, widths, {"only one"}), SensorError);
}

TEST(SensorBuiltIns, AreTheFiveSensorsWithTheirBandsAndDiagnosticBands) {
  std::map<std::string, std::size_t> counts;
  for (const Sensor& s : BuiltInSensors()) {
    counts[s.name] = s.bands.size();
    for (const SensorBand& band : s.bands) {
      SCOPED_TRACE(s.name + " " + band.name);
      ASSERT_FALSE(band.wavelength.empty());
      EXPECT_EQ(band.wavelength.size(), band.response.size());
      EXPECT_TRUE(std::is_sorted(band.wavelength.begin(), band.wavelength.end()));
      // The centre lies inside the support, the support is a few widths.
      EXPECT_GT(band.centre, band.wavelength.front());
      EXPECT_LT(band.centre, band.wavelength.back());
      EXPECT_GT(band.fwhm, 0.005);
    }
  }
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{
                        {"aster", 9}, {"worldview3", 16}, {"sentinel2", 13}, {"landsat8", 7}, {"aviris", 224}}));

  const Sensor& aster = *FindBuiltInSensor("ASTER");
  std::vector<double> diagnostic;
  for (const int b : aster.diagnostic) diagnostic.push_back(aster.bands[static_cast<std::size_t>(b)].centre);
  ASSERT_EQ(diagnostic.size(), 4u);
  const double expected[] = {2.165, 2.205, 2.26, 2.33};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(diagnostic[i], expected[i], 0.006);
  const Sensor& wv3 = *FindBuiltInSensor("WorldView3");
  EXPECT_EQ(wv3.diagnostic, (std::vector<int>{12, 13, 14, 15}));
  EXPECT_EQ(FindBuiltInSensor("worldview-3"), nullptr);

  EXPECT_EQ(FindBand(aster, "b3n"), 2);
  EXPECT_EQ(FindBand(aster, "3"), 2);
  EXPECT_EQ(FindBand(aster, "10"), -1);
  EXPECT_EQ(FindBand(*FindBuiltInSensor("sentinel2"), "B8A"), 8);
  EXPECT_EQ(FindBand(*FindBuiltInSensor("sentinel2"), "B9"), 9);
}

struct SensorFileCase {
  const char* name;
  const char* text;
  std::vector<std::string> bands;
  std::vector<double> centres, fwhm;  // micrometres
};

TEST(SensorFiles, ReadEveryForm) {
  const std::vector<SensorFileCase> cases = {
      {"ENVI header in nanometres with band names",
       "ENVI\nsamples = 1\nwavelength units = Nanometers\nband names = {Blue, Red}\n"
       "wavelength = {480.5,\n 660}\nfwhm = {60, 40}\n",
       {"Blue", "Red"}, {0.4805, 0.66}, {0.06, 0.04}},
      {"ENVI header without units, values beyond 100",
       "ENVI\nwavelength = {1650, 2200}\nfwhm = {100, 180}\n", {"1", "2"}, {1.65, 2.2}, {0.1, 0.18}},
      {"ENVI header in micrometres", "ENVI\nwavelength units = Micrometers\nwavelength = {0.56}\nfwhm = {0.035}\n",
       {"1"}, {0.56}, {0.035}},
      {"CSV of centres and widths", "band,centre_um,fwhm_um\r\nG,0.56,0.035\r\nSWIR 2,2.2,0.18\r\n",
       {"G", "SWIR 2"}, {0.56, 2.2}, {0.035, 0.18}},
      {"CSV in nanometres, spelt center", "Band,Center_nm,FWHM_nm\nb1,560,35\n", {"b1"}, {0.56}, {0.035}},
      {"TSV of centres", "band\tcentre_um\tfwhm_um\nb1\t0.56\t0.035\n", {"b1"}, {0.56}, {0.035}},
      // A triangle from 1.0 to 1.4 um peaking at 1.2 (FWHM 0.2), and a box
      // over 2.0 to 2.2 um sampled every 0.1 (an empty cell is 0).
      {"CSV of responses",
       "wavelength_um,tri,box\n0.9,0,\n1.0,0,\n1.1,0.5,\n1.2,1,\n1.3,0.5,\n1.4,0,\n1.9,,0\n2.0,,1\n2.1,,1\n2.2,,1\n2.3,,0\n",
       {"tri", "box"}, {1.2, 2.1}, {0.2, 0.3}},
  };
  for (const SensorFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Sensor sensor = ParseSensorFile(c.text, "camera.txt");
    EXPECT_EQ(sensor.name, "camera.txt");
    ASSERT_EQ(sensor.bands.size(), c.bands.size());
    for (std::size_t b = 0; b < c.bands.size(); ++b) {
      EXPECT_EQ(sensor.bands[b].name, c.bands[b]);
      EXPECT_NEAR(sensor.bands[b].centre, c.centres[b], 1e-9);
      EXPECT_NEAR(sensor.bands[b].fwhm, c.fwhm[b], 1e-9);
    }
  }
  // The responses' own support: the triangle's first and last non-zero samples.
  const Sensor responses = ParseSensorFile(cases.back().text, "camera.txt");
  EXPECT_EQ(responses.bands[0].wavelength, (std::vector<double>{1.1, 1.2, 1.3}));
  EXPECT_EQ(responses.bands[1].wavelength, (std::vector<double>{2.0, 2.1, 2.2}));
}

struct RefusalCase {
  const char* name;
  const char* text;
  const char* message;  // a part of the error
};

TEST(SensorFiles, AreRefusedWithWhereAndWhy) {
  const std::vector<RefusalCase> cases = {
      {"no known form", "wavelength,reflectance\n0.5,0.2\n", "cam.csv: no sensor"},
      {"a band named twice", "band,centre_um,fwhm_um\na,0.5,0.1\nA,0.6,0.1\n", "cam.csv row 3: band 'A' is named twice"},
      {"a width that is no number", "band,centre_um,fwhm_um\na,0.5,wide\n", "cam.csv row 2: the width 'wide'"},
      {"a negative centre", "band,centre_um,fwhm_um\na,-0.5,0.1\n", "row 2: the centre '-0.5'"},
      {"wavelengths that step back", "wavelength_um,a\n1.0,1\n1.1,1\n1.05,1\n", "cam.csv row 4: the wavelengths must ascend"},
      {"a response that is no number", "wavelength_um,a\n1.0,high\n", "the response 'high' of band 'a'"},
      {"a band without response", "wavelength_um,a,b\n1.0,1,0\n1.1,1,0\n", "band 'b' has no positive response"},
      {"an ENVI list never closed", "ENVI\nfwhm = {10, 10}\nwavelength = {500, 600\n", "line 3, field wavelength: the list is never closed"},
      {"ENVI lists of two lengths", "ENVI\nwavelength = {500, 600}\nfwhm = {10}\n", "2 wavelengths but 1 fwhm"},
      {"ENVI without fwhm", "ENVI\nwavelength = {500, 600}\n", "the header has no fwhm list"},
      {"ENVI in an unknown unit", "ENVI\nwavelength units = Wavenumber\nwavelength = {5}\nfwhm = {1}\n",
       "'Wavenumber' is neither micrometers nor nanometers"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseSensorFile(c.text, "cam.csv");
      ADD_FAILURE() << "not refused";
    } catch (const SensorError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(SensorBandValues, ReadEachFormOfAnUnknownAtTheBands) {
  const Sensor& aster = *FindBuiltInSensor("aster");
  const double none = std::nan("");
  const auto expectValues = [](const BandSpectrum& s, const std::vector<double>& expected) {
    ASSERT_EQ(s.values.size(), expected.size());
    for (std::size_t b = 0; b < expected.size(); ++b) {
      if (std::isnan(expected[b])) {
        EXPECT_TRUE(std::isnan(s.values[b])) << "band " << b + 1;
      } else {
        EXPECT_NEAR(s.values[b], expected[b], 1e-9) << "band " << b + 1;
      }
    }
  };
  // A row per band, by name or number, in any order; a band left out or
  // empty has no value.
  std::optional<BandTable> t =
      ParseBandValues("band,reflectance\nB9,0.29\n3,0.75\nb1,0.5\nB2,\n", "u.csv", aster, 0);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->spectra.size(), 1u);
  EXPECT_EQ(t->spectra[0].name, "u.csv");
  expectValues(t->spectra[0], {50, none, 75, none, none, none, none, none, 29});
  EXPECT_EQ(t->note, "");
  t = ParseBandValues("band,reflectance_percent\nB1,50\n", "u.csv", aster, 0);
  expectValues(t->spectra[0], {50, none, none, none, none, none, none, none, none});
  // The command line's unit comes before the header's.
  t = ParseBandValues("band,reflectance\nB1,50\n", "u.csv", aster, 1);
  expectValues(t->spectra[0], {50, none, none, none, none, none, none, none, none});

  // A row per pixel, its first column naming it; the unit guessed and said.
  t = ParseBandValues("pixel,B5,B6,B7,B8\np1,0.3,0.28,0.35,0.31\np2,0.4,0.4,0.4,\n", "px.csv", aster, 0);
  ASSERT_EQ(t->spectra.size(), 2u);
  EXPECT_EQ(t->spectra[0].name, "px.csv#p1");
  expectValues(t->spectra[1], {none, none, none, none, 40, 40, 40, none, none});
  EXPECT_NE(t->note.find("read as a fraction of 1"), std::string::npos) << t->note;
  t = ParseBandValues("5\t6\t7\t8\n30\t28\t35\t31\n", "px.tsv", aster, 0);
  ASSERT_EQ(t->spectra.size(), 1u);
  EXPECT_EQ(t->spectra[0].name, "px.tsv#2");
  expectValues(t->spectra[0], {none, none, none, none, 30, 28, 35, 31, none});
  EXPECT_NE(t->note.find("read as percent"), std::string::npos) << t->note;

  // The USGS's convolution: a title line, a value per band, its marker for none.
  const fs::path usgs =
      kLibrary / "ASCIIdata_splib07b_rsASTER/ChapterM_Minerals/S07ASTER_Kaolinite_CM9_NIC4b_RREF.txt";
  t = ParseBandValues(test::ReadBytes(usgs), "k.txt", aster, 0);
  ASSERT_TRUE(t);
  EXPECT_TRUE(std::isnan(t->spectra[0].values[0]));
  EXPECT_NEAR(t->spectra[0].values[8], 100 * 0.31658441, 1e-4);
}

TEST(SensorBandValues, LeaveOtherFilesToTheSpectrumReaders) {
  const Sensor& aster = *FindBuiltInSensor("aster");
  for (const char* text : {"wavelength_um,reflectance_percent\n0.5,20\n0.6,21\n",
                           "0.5,20\n0.6,21\n", "", "\x00\x01binary"}) {
    EXPECT_FALSE(ParseBandValues(text, "s.csv", aster, 0)) << text;
  }
  // A whole USGS spectrum is a title and hundreds of values.
  const fs::path beckman =
      kLibrary / "ASCIIdata_splib07a/ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt";
  EXPECT_FALSE(ParseBandValues(test::ReadBytes(beckman), "k.txt", aster, 0));
}

TEST(SensorBandValues, RefuseTablesOfTheFormThatDoNotFit) {
  const Sensor& aster = *FindBuiltInSensor("aster");
  const std::string worldview =
      test::ReadBytes(kLibrary / "ASCIIdata_splib07b_rsWorldView3/ChapterM_Minerals/S07WV3_Kaolinite_CM9_BECKb_AREF.txt");
  const std::vector<RefusalCase> cases = {
      {"a band the sensor lacks", "band,reflectance\nB1,0.2\nB10,0.3\n", "u.csv row 3: band 'B10' is no band of ASTER"},
      {"a band twice", "band,reflectance\nB1,0.2\n1,0.3\n", "u.csv row 3: band '1' is given twice"},
      {"a value that is no number", "band,reflectance\nB1,dark\n", "u.csv row 2: column 2: 'dark' is not a number"},
      {"a pixel column that names no band", "id,B1,B2,NDVI\np,0.1,0.2,0.3\n", "u.csv row 1: column 4 'NDVI' names no band of ASTER"},
      {"a band with two columns", "B1,b1\n0.1,0.2\n", "band B1 has two columns"},
      {"a header and no pixel", "B1,B2\n", "the table has a header and no pixel"},
      {"another sensor's convolution", worldview.c_str(), "holds 16 values after its title"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseBandValues(c.text, "u.csv", aster, 0);
      ADD_FAILURE() << "not refused";
    } catch (const SensorError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(SensorBandValues, TellChannelsAtTheBandCentres) {
  const Sensor& aster = *FindBuiltInSensor("aster");
  EXPECT_EQ(BandsAtCentres(aster, {0.556, 0.66, 0.81, 1.65, 2.165, 2.205, 2.26, 2.33, 2.395}),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(BandsAtCentres(aster, {2.33, 2.165}), (std::vector<int>{7, 4}));
  // Off a centre by more than a quarter of the band's width, a band twice,
  // more channels than bands.
  EXPECT_FALSE(BandsAtCentres(aster, {2.19}));
  EXPECT_FALSE(BandsAtCentres(aster, {2.165, 2.166}));
  EXPECT_FALSE(BandsAtCentres(aster, Grid(0.5, 2.5, 0.1)));
  EXPECT_FALSE(BandsAtCentres(aster, {}));
}

}  // namespace
}  // namespace litvis

namespace litvis {
namespace {

// Five flat-topped "entries" at ASTER's bands, by hand: a kaolinite-like
// doublet, the same darker, a dickite-like one, a carbonate-like band at
// 2.33 um, and one without the visible bands (a Nicolet spectrum's).
struct Ranked {
  std::vector<int> order;
  std::vector<PairScore> pairs;
};

const std::vector<double> kKaolinite = {70, 74, 76, 78, 34, 33, 40, 33, 30};
const std::vector<double> kDickite = {70, 74, 76, 78, 30, 38, 42, 36, 31};
const std::vector<double> kCarbonate = {60, 62, 63, 66, 64, 63, 60, 40, 55};

SensorMatcher Fixtures() {
  const Sensor& aster = *FindBuiltInSensor("aster");
  std::vector<double> darker = kKaolinite;
  for (double& v : darker) v *= 0.5;
  std::vector<double> swirOnly = kKaolinite;
  swirOnly[0] = swirOnly[1] = swirOnly[2] = std::nan("");
  return SensorMatcher(aster, {1, 2, 3, 4, 5}, {kKaolinite, darker, kDickite, kCarbonate, swirOnly});
}

Ranked RankOf(const SensorMatcher& m, const std::vector<double>& unknown, MatchSettings s = {},
              const std::function<bool(int)>& skip = {}) {
  Ranked r;
  r.pairs = m.Rank(unknown, s, skip);
  for (const PairScore& p : r.pairs) r.order.push_back(p.entry);
  return r;
}

TEST(SensorRanking, GoesByTheBandRatiosWhateverTheBrightness) {
  const SensorMatcher m = Fixtures();
  // The kaolinite itself and its darker copy tie at the top: the band
  // ratios, the depths and the angle all ignore a gain; the entry that
  // lacks the visible bands is not ranked against an unknown that has them.
  Ranked r = RankOf(m, kKaolinite);
  ASSERT_EQ(r.order.size(), 4u);
  EXPECT_EQ((std::vector<int>{r.order[0], r.order[1]}), (std::vector<int>{1, 2}));
  EXPECT_NEAR(r.pairs[0].score, r.pairs[1].score, 1e-12);
  EXPECT_GT(r.pairs[1].score, r.pairs[2].score);
  EXPECT_EQ(r.order[2], 3);  // the other doublet before the carbonate
  EXPECT_EQ(r.pairs[0].channels, 9);
  EXPECT_EQ(*r.pairs[0].slopeDistance, 0);
  // Its features are the four diagnostic bands, the depths alike.
  ASSERT_EQ(r.pairs[0].features.size(), 4u);
  EXPECT_NEAR(r.pairs[0].features[1].wavelength, 2.2087, 1e-3);
  EXPECT_NEAR(*r.pairs[0].depthRatio, 1.0, 1e-12);

  // A dickite-like unknown with noise finds the dickite first.
  std::vector<double> noisy = kDickite;
  for (std::size_t b = 0; b < noisy.size(); ++b) noisy[b] *= 1 + 0.004 * ((b % 3) - 1.0);
  EXPECT_EQ(RankOf(m, noisy).order.front(), 3);

  // An unknown of the SWIR bands alone is compared with every entry there,
  // the one without visible bands too.
  std::vector<double> swir = kKaolinite;
  swir[0] = swir[1] = swir[2] = std::nan("");
  r = RankOf(m, swir);
  EXPECT_EQ(r.order.size(), 5u);
  EXPECT_EQ(r.pairs.front().channels, 6);

  // --range keeps the bands whose centre lies in it; the entries left out
  // are left out.
  MatchSettings range;
  range.rangeLow = 2.1;
  range.rangeHigh = 2.5;
  r = RankOf(m, kCarbonate, range, [](int entry) { return entry == 4; });
  EXPECT_EQ(r.pairs.front().channels, 5);
  EXPECT_EQ(std::find(r.order.begin(), r.order.end(), 4), r.order.end());

  // Too few bands in common.
  std::vector<double> two(9, std::nan(""));
  two[4] = 30;
  two[5] = 31;
  EXPECT_THROW(m.Rank(two, {}), MatchError);
}

TEST(SensorRanking, TermsSeeTheDiagnosticBandsAndTheIronSlopeApart) {
  const Sensor& aster = *FindBuiltInSensor("aster");
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // A gain changes no term: every distance 0, every likeness 1.
  std::vector<double> brighter = kKaolinite;
  for (double& v : brighter) v *= 1.3;
  const SensorTerms same = CompareAtBands(aster, kKaolinite, brighter, all).terms;
  for (const int k : {kSensorSlope, kSensorVnirSlope, kSensorSwirSlope, kSensorLogShape, kSensorDiagnosticDepth,
                      kSensorDiagnosticShape, kSensorDiagnosticRatio, kSensorSwirDepth, kSensorContrastShape,
                      kSensorContrast}) {
    EXPECT_NEAR(same[static_cast<std::size_t>(k)], 0, 1e-9) << k;
  }
  EXPECT_NEAR(same[kSensorSlopeLikeness], 1, 1e-9);
  EXPECT_NEAR(same[kSensorContinuumLikeness], 1, 1e-9);

  // Every band's contrast doubled in log reflectance (a coarser grain's
  // deeper bands): the shape once scaled fits, the scale is ln 2.
  std::vector<double> deeper = kKaolinite;
  for (double& v : deeper) v = 100 * std::pow(v / 100, 2.0);
  const SensorTerms grain = CompareAtBands(aster, deeper, kKaolinite, all).terms;
  EXPECT_NEAR(grain[kSensorContrastShape], 0, 1e-9);
  EXPECT_NEAR(grain[kSensorContrast], std::log(2.0), 1e-9);
  EXPECT_GT(grain[kSensorLogShape], 0.1);

  // A steeper visible slope (ferric iron's) moves the VNIR slope alone.
  std::vector<double> iron = kKaolinite;
  iron[0] *= 0.6;
  const SensorTerms ironTerms = CompareAtBands(aster, kKaolinite, iron, all).terms;
  EXPECT_GT(ironTerms[kSensorVnirSlope], 0.5);
  EXPECT_NEAR(ironTerms[kSensorSwirSlope], 0, 1e-12);
  EXPECT_NEAR(ironTerms[kSensorDiagnosticDepth], 0, 1e-12);

  // The doublet against dickite's: the diagnostic bands' depths and their
  // shape differ, and more than against the darker kaolinite (none).
  const SensorTerms dickite = CompareAtBands(aster, kKaolinite, kDickite, all).terms;
  EXPECT_GT(dickite[kSensorDiagnosticDepth], 0.01);
  EXPECT_GT(dickite[kSensorDiagnosticShape], 0.05);
  // A sensor without diagnostic bands has no such terms.
  const Sensor plain = GaussianSensor("plain", "", std::vector<double>{0.5, 0.8, 1.6, 2.2, 2.3},
                                      std::vector<double>{0.05, 0.05, 0.05, 0.05, 0.05});
  const SensorTerms none =
      CompareAtBands(plain, std::vector<double>{50, 60, 70, 40, 60}, std::vector<double>{50, 60, 70, 65, 60},
                     {0, 1, 2, 3, 4})
          .terms;
  EXPECT_EQ(none[kSensorDiagnosticDepth], 0);
  EXPECT_EQ(none[kSensorDiagnosticShape], 0);
  EXPECT_GT(none[kSensorSwirDepth], 0.1);
}

std::vector<MineralMatch> MineralsScored(const std::vector<double>& scores) {
  std::vector<MineralMatch> m;
  for (std::size_t k = 0; k < scores.size(); ++k) m.push_back({"M" + std::to_string(k), static_cast<int>(k) + 1, scores[k], {}, 0});
  return m;
}

TEST(SensorConfidence, RestsOnTheMarginsOfTheFirstAndOfTheFirstTwo) {
  // The first even odds at a margin of 1, the pair at a margin of 0.5.
  const SensorCalibration c{{-2.0, 2.0, 0.0}, {-0.75, 1.5, 0.0}};
  // The first's margin over the second exactly 1: even odds for the first. The second's margin over the third gives the two
  // together their confidence, the second what the two have beyond the
  // first.
  const double second = 0.5, first = Logistic(LogOdds(second) + 1.0), third = Logistic(LogOdds(second) - 2.0);
  std::vector<MineralMatch> m = MineralsScored({first, second, third, 0.01});
  SetSensorConfidences(m, c);
  EXPECT_NEAR(m[0].confidence, 0.5, 1e-9);
  EXPECT_NEAR(m[0].confidence + m[1].confidence, Logistic(1.5 * (2.0 - 0.5)), 1e-9);
  EXPECT_GT(m[2].confidence, m[3].confidence);
  // The same margins high or low on the scale: the same confidences,
  // unless the level counts, when the poorer first gets less.
  std::vector<MineralMatch> low =
      MineralsScored({Logistic(LogOdds(0.05) + 1.0), 0.05, Logistic(LogOdds(0.05) - 2.0), 1e-4});
  SetSensorConfidences(low, c);
  EXPECT_NEAR(low[0].confidence, m[0].confidence, 1e-9);
  EXPECT_NEAR(low[1].confidence, m[1].confidence, 1e-9);
  SensorCalibration levelled = c;
  levelled.first.level = 0.5;
  std::vector<MineralMatch> high = m;
  SetSensorConfidences(high, levelled);
  SetSensorConfidences(low, levelled);
  EXPECT_LT(low[0].confidence, high[0].confidence);
  // A first far ahead: the pair says no less than the first alone.
  m = MineralsScored({0.99, 0.3, 0.29});
  SetSensorConfidences(m, c);
  EXPECT_GT(m[0].confidence, 0.9);
  EXPECT_GE(m[1].confidence, 0);
  // Many minerals alike: at most one of them is right, so the confidences
  // sum to 1 at most, the closer ones higher.
  m = MineralsScored({0.8, 0.79, 0.79, 0.78, 0.78, 0.77});
  SetSensorConfidences(m, c);
  double sum = 0;
  for (const MineralMatch& k : m) sum += k.confidence;
  EXPECT_LE(sum, 1 + 1e-12);
  EXPECT_GT(m[2].confidence, m[5].confidence);
  // A second close behind the first but no further from the third than
  // the third from the fourth: never less confident than the third.
  m = MineralsScored({0.9, 0.8, 0.79, 0.78});
  SetSensorConfidences(m, c);
  EXPECT_GE(m[1].confidence, m[2].confidence);

  // Verdicts: a clear first is identified, a close pair well ahead of the
  // third ambiguous, a crowd of alike minerals unidentified.
  struct Case {
    const char* name;
    std::vector<double> scores;
    VerdictStatus status;
  };
  for (const Case& k : std::vector<Case>{
           {"clear first", {0.95, 0.3, 0.2}, VerdictStatus::kIdentified},
           {"close pair", {0.9, 0.89, 0.3}, VerdictStatus::kAmbiguous},
           {"a crowd", {0.6, 0.59, 0.58, 0.57}, VerdictStatus::kUnidentified},
           {"a lone mineral", {0.4}, VerdictStatus::kIdentified},
       }) {
    SCOPED_TRACE(k.name);
    m = MineralsScored(k.scores);
    SetSensorConfidences(m, c);
    const Verdict v = SensorVerdict(m);
    EXPECT_EQ(v.status, k.status);
    if (v.status == VerdictStatus::kAmbiguous) {
      EXPECT_EQ(v.second, "M1");
    }
  }
}

TEST(SensorConfidence, FittedOnCasesGivesTheShareThatIsRight) {
  // Cases drawn from a known model: the first is right with probability
  // logistic(-1.5 + 1.5 m1 + 0.4 L(s1)), where m1 is its margin over the
  // second;
  // where it is not, the second is right with probability logistic(2 * (m2
  // - 0.5)), m2 the second's margin over the third. The fit finds both
  // again: the first's over every case, the pair's over those whose first
  // is not identified.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> margin(-1.0, 4.0), level(-2.0, 3.0), coin(0.0, 1.0);
  std::vector<CalibrationCase> cases;
  for (int i = 0; i < 8000; ++i) {
    const double m1 = margin(random), m2 = margin(random), l2 = level(random);
    CalibrationCase one;
    one.scores = {Logistic(l2 + m1), Logistic(l2), Logistic(l2 - m2)};
    if (coin(random) < Logistic(-1.5 + 1.5 * m1 + 0.4 * (l2 + m1))) {
      one.right = 0;
    } else if (coin(random) < Logistic(2.0 * (m2 - 0.5))) {
      one.right = 1;
    } else if (i % 2) {
      one.right = 2;
    }
    cases.push_back(one);
  }
  const SensorCalibration c = FitSensorCalibration(cases);
  EXPECT_NEAR(c.first.intercept, -1.5, 0.3);
  EXPECT_NEAR(c.first.margin, 1.5, 0.25);
  EXPECT_NEAR(c.first.level, 0.4, 0.15);
  // Among cases whose first is not identified, the pair holds the right
  // one when the first is, or when the second is: more often than the
  // second alone, so above even odds at the second's margin of 0.5.
  EXPECT_GT(c.pair.margin, 0.5);
  EXPECT_GT(c.pair(0.5, 0.5), 0.5);
  // The floor: all but one in twenty of the right firsts fit better. A
  // first below it is taken for something the catalogue lacks, whatever its
  // margin: every confidence 0, unidentified.
  std::vector<double> rightLevels;
  for (const CalibrationCase& one : cases) {
    if (one.right && *one.right == 0) rightLevels.push_back(LogOdds(one.scores[0]));
  }
  const auto below = std::count_if(rightLevels.begin(), rightLevels.end(), [&](double l) { return l < c.floor; });
  EXPECT_NEAR(static_cast<double>(below) / static_cast<double>(rightLevels.size()), kSensorFloorShare, 0.002);
  std::vector<MineralMatch> poor = MineralsScored({Logistic(c.floor - 0.01), Logistic(c.floor - 5), 1e-9});
  SetSensorConfidences(poor, c);
  for (const MineralMatch& k : poor) EXPECT_EQ(k.confidence, 0);
  EXPECT_EQ(SensorVerdict(poor).status, VerdictStatus::kUnidentified);
  // Nothing to fit on: the defaults, and no floor.
  const SensorCalibration none = FitSensorCalibration({});
  EXPECT_LT(none.floor, -1e100);
  EXPECT_EQ(none.first.margin, MarginModel{}.margin);
  EXPECT_EQ(none.pair.intercept, MarginModel{}.intercept);
}

}  // namespace
}  // namespace litvis
