// The sensors as a user meets them, through the real binary on the bundled
// catalogue: litvis sensors, export --sensor (the files, their values
// against the USGS's, a sensor file read back), match --sensor on each form
// of unknown at the bands, and what is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;
using test::RunLitvis;
using test::WriteFile;

// Must stay above kAsterAlunite and kAsterKaolinite, which are built from it: objects at namespace
// scope in one source file are initialised in the order of their definitions.
const fs::path kConvolved = test::Fixture("sensors") / "ASCIIdata";

// Malformed text gives a discarded value instead of a parse exception, so broken output is left to
// the checks of the calling test.
nlohmann::json Json(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Splits at line feeds and drops one carriage return before each. Blank lines inside the text are
// kept, but a final line feed adds no empty line and empty text gives no lines: "a\r\n\nb\n"
// becomes "a", "" and "b". Tests rely on this when they count one line of error output or a header
// plus one row per band.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further line feed the length computed here is far too large, which substr cuts to
    // the end of the text.
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // Leaving here matters: npos + 1 wraps to 0, and the loop would start over from the beginning
    // of the text without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The values of a file of the USGS's convolutions (a title line first).
std::vector<double> UsgsValues(const fs::path& file) {
  // The result holds the values in file order, so index 0 is the first band. They are fractions of
  // 1, which is why callers multiply by 100 before comparing them with percentages. A line that
  // does not start with a number makes stod throw and fails the test.
  std::vector<std::string> lines = Lines(test::ReadBytes(file));
  std::vector<double> values;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) values.push_back(std::stod(lines[i]));
  }
  return values;
}

TEST(SensorsCommand, ListsTheBuiltInSensorsAndTheBandsOfOne) {
  const test::RunResult list = RunLitvis({"sensors"}, "");
  ASSERT_EQ(list.status, 0) << list.err;
  for (const char* row : {"aster       ASTER            9", "worldview3  WorldView-3     16",
                          "sentinel2   Sentinel-2      13", "landsat8    Landsat 8        7",
                          "aviris      AVIRIS         224"}) {
    EXPECT_NE(list.out.find(row), std::string::npos) << row << "\n" << list.out;
  }
  // The name is given in mixed case here, while the rows that come back carry the lower-case
  // worldview3.
  const test::RunResult csv = RunLitvis({"sensors", "WorldView3", "--format", "csv"}, "");
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 17u) << csv.out;  // the header and 16 bands
  EXPECT_EQ(rows[0], "sensor,band,name,centre_um,fwhm_um,from_um,to_um,diagnostic");
  // Row 0 is the header, so index 13 is the 13th band. The two commas in a row are its empty name
  // column, and rfind with position 0 tests only whether the line begins with the text.
  EXPECT_EQ(rows[13].rfind("worldview3,SWIR5,,2.164193,", 0), 0u) << rows[13];
  // The last column is the diagnostic flag, so the final character of the row is enough to check
  // it.
  EXPECT_EQ(rows[13].back(), '1');
  const nlohmann::json all = Json(RunLitvis({"sensors", "--format", "json"}, "").out);
  // Without a sensor name the JSON holds all five in listing order, which puts AVIRIS with its 224
  // bands at index 4.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[4]["bands"].size(), 224u);

  for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"sensors", "modis"}, "litvis sensors: sensor modis: no built-in sensor is named so (aster, worldview3, sentinel2, landsat8, aviris) and the file cannot be read: there is no such file"},
           {{"sensors", "--format", "responses"}, "--format responses writes one sensor's responses: name it"},
       }) {
    // Each refusal must exit with 2 and write exactly one line, so that the reason is not buried
    // in further output.
    const test::RunResult refused = RunLitvis(args, "");
    EXPECT_EQ(refused.status, 2);
    ASSERT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    EXPECT_NE(refused.err.find(says), std::string::npos) << refused.err;
  }
}

// A sensor file's band names are outside text: at a terminal a control
// byte in one is shown escaped, never sent; a pipe gets the name as it is.
TEST(SensorsCommand, ShowsAFilesBandNamesEscapedAtATerminal) {
  test::TempDir dir;
  const fs::path file = dir.Path() / "cam.csv";
  // The name starts with the sequence that clears a terminal's screen, followed by the bell. The
  // compiler ends the hexadecimal escape at the bracket, which is no hex digit, so the byte is
  // 0x1b as intended.
  WriteFile(file, "band,centre_um,fwhm_um\n\x1b[2J\aB1,2.2,0.05\nB2,2.3,0.05\n");
  const std::string shown = test::RunOnTerminal({"sensors", file.string()}, 120);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\a'), std::string::npos) << shown;
  EXPECT_NE(shown.find("\\x1b[2J\\x07B1"), std::string::npos) << shown;
  // CSV through a pipe is data for another program, so the raw bytes of the name have to survive
  // unchanged.
  const test::RunResult piped = RunLitvis({"sensors", file.string(), "--format", "csv"}, "");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("\x1b[2J\aB1"), std::string::npos) << piped.out;
}

// Entries 1 (kaolinite CM9, ASD) and 22 (alunite HS295.3B, ASD) at ASTER's
// bands: every format, and the values against the USGS's own convolutions
// of the spectra the entries were made from (the viewer's kept points are
// averaged onto its 800 points, hence 0.3 percent).
TEST(ExportAtSensor, WritesTheBandsBesideTheFullSpectrum) {
  test::TempDir out;
  const test::RunResult run =
      RunLitvis({"export", "--entry", "1,22", "--sensor", "aster", "--format",
                 "csv,json,wide-csv,sli", "--out", out.Path().string()},
                "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> csv = Lines(test::ReadBytes(out.Path() / "001-CM9.sensor.csv"));
  // One header and ASTER's nine bands; the third band is B3N, hence index 3 in the file but index
  // 2 in the JSON array.
  ASSERT_EQ(csv.size(), 10u);
  EXPECT_EQ(csv[0], "band,centre_um,fwhm_um,reflectance_percent");
  EXPECT_EQ(csv[3].rfind("B3N,0.8065575,0.10547173,", 0), 0u) << csv[3];

  const nlohmann::json doc = Json(test::ReadBytes(out.Path() / "022-HS295.3B.json"));
  ASSERT_TRUE(doc.contains("sensor"));
  EXPECT_EQ(doc["sensor"]["name"], "aster");
  EXPECT_EQ(doc["sensor"]["title"], "ASTER");
  const nlohmann::json& bands = doc["sensor"]["bands"];
  ASSERT_EQ(bands.size(), 9u);
  EXPECT_EQ(bands[2]["band"], "B3N");
  // The full spectrum is still there.
  EXPECT_GT(doc["spectrum"]["points"]["wavelength_um"].size(), 600u);
  const std::vector<double> usgs = UsgsValues(
      kConvolved / "ASCIIdata_splib07b_rsASTER/ChapterM_Minerals/S07ASTER_Alunite_HS295.3B_ASDFRa_AREF.txt");
  // The USGS file lists its values in the same band order as the export, so both share the index.
  // The tolerance is absolute: 0.3 on the percent scale, whatever the size of the value.
  for (std::size_t b = 0; b < 9; ++b)
    EXPECT_NEAR(bands[b]["reflectance_percent"].get<double>(), 100 * usgs[b], 0.3) << "band " << b + 1;

  // The wide table is turned round: a row per band and a column per entry, so two entries still
  // give ten lines.
  const std::vector<std::string> wide = Lines(test::ReadBytes(out.Path() / "spectra-wide.csv"));
  ASSERT_EQ(wide.size(), 10u);
  EXPECT_EQ(wide[0], "band,wavelength_um,001-CM9,022-HS295.3B");
  EXPECT_EQ(wide[9].rfind("B9,2.3976188,", 0), 0u) << wide[9];
  const std::string header = test::ReadBytes(out.Path() / "spectra.hdr");
  EXPECT_NE(header.find("samples = 9\n"), std::string::npos) << header;
  EXPECT_NE(header.find("wavelength = {0.556315, 0.6594109, 0.8065575,"), std::string::npos);
  EXPECT_NE(header.find("fwhm = {0.08756327,"), std::string::npos);
  EXPECT_NE(header.find("at the 9 bands of ASTER (B1 B2 B3N B4 B5 B6 B7 B8 B9)"), std::string::npos);
  const std::string data = test::ReadBytes(out.Path() / "spectra.sli");
  // Two spectra of nine bands, each value a 4-byte float, make 72 bytes with no header inside the
  // data file.
  ASSERT_EQ(data.size(), 2u * 9u * 4u);
  float b5 = 0;
  // Skips the nine values of entry 1 and four of entry 22, so B5 of the alunite starts at byte (9
  // + 4) * 4 = 52. Copying the bytes avoids reading a float through a character pointer that may
  // not be aligned for it.
  std::memcpy(&b5, data.data() + (9 + 4) * 4, 4);
  EXPECT_NEAR(b5, bands[4]["reflectance_percent"].get<double>(), 1e-4);

  // Without --sensor nothing of it is written.
  test::TempDir plain;
  // No format is named here, yet 001-CM9.json is expected below, so this also relies on JSON being
  // among the default formats.
  ASSERT_EQ(RunLitvis({"export", "--entry", "1", "--out", plain.Path().string()}, "").status, 0);
  EXPECT_FALSE(fs::exists(plain.Path() / "001-CM9.sensor.csv"));
  EXPECT_FALSE(Json(test::ReadBytes(plain.Path() / "001-CM9.json")).contains("sensor"));
}

TEST(ExportAtSensor, ReadsItsOwnResponsesBackAsTheSameSensor) {
  test::TempDir dir;
  // The responses are taken from standard output exactly as printed and go back in as a sensor
  // file, so a change to either the writer or the reader shows up here.
  const test::RunResult responses = RunLitvis({"sensors", "worldview3", "--format", "responses"}, "");
  ASSERT_EQ(responses.status, 0) << responses.err;
  WriteFile(dir.Path() / "wv3.csv", responses.out);
  // The same bands as centres and widths: Gaussian, not the same responses.
  std::string centres = "band,centre_um,fwhm_um\n";
  // Even for a single named sensor the JSON is an array, hence the index 0 below.
  const nlohmann::json listed = Json(RunLitvis({"sensors", "worldview3", "--format", "json"}, "").out);
  for (const auto& band : listed[0]["bands"])
    centres += band["band"].get<std::string>() + "," + std::to_string(band["centre_um"].get<double>()) +
               "," + std::to_string(band["fwhm_um"].get<double>()) + "\n";
  WriteFile(dir.Path() / "wv3-gauss.csv", centres);
  // Filled in the order of the loop: index 0 is the built-in sensor, 1 its responses read back and
  // 2 the Gaussian version. The comparisons below depend on that order.
  std::vector<std::vector<double>> values;
  for (const std::string& sensor :
       {std::string("worldview3"), (dir.Path() / "wv3.csv").string(), (dir.Path() / "wv3-gauss.csv").string()}) {
    // The size grows by one at the end of each pass, so the runs write to out0, out1 and out2 and
    // none can read the files of another.
    const fs::path out = dir.Path() / ("out" + std::to_string(values.size()));
    const test::RunResult run = RunLitvis(
        {"export", "--entry", "5", "--sensor", sensor, "--format", "json", "--out", out.string()}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    // A band without a value is kept as NaN and not skipped, so that position b means the same
    // band in all three lists.
    std::vector<double> v;
    const nlohmann::json doc = Json(test::ReadBytes(out / "005-NMNH106237.json"));
    for (const auto& band : doc["sensor"]["bands"])
      v.push_back(band["reflectance_percent"].is_null() ? std::nan("") : band["reflectance_percent"].get<double>());
    values.push_back(v);
  }
  ASSERT_EQ(values[0].size(), 16u);
  ASSERT_EQ(values[1].size(), 16u);
  ASSERT_EQ(values[2].size(), 16u);
  for (std::size_t b = 0; b < 16; ++b) {
    SCOPED_TRACE("band " + std::to_string(b + 1));
    // Both must lack a value at the same bands. The check comes before the comparison because a
    // difference with NaN is never within a tolerance and would fail even where the two agree.
    ASSERT_EQ(std::isnan(values[0][b]), std::isnan(values[1][b]));
    if (std::isnan(values[0][b])) continue;
    // The tolerance is relative here, 0.005 for a reflectance of 50 percent, since the same
    // responses should give the same value apart from rounding. The Gaussian check below allows an
    // absolute 1.5 instead.
    EXPECT_NEAR(values[1][b], values[0][b], 1e-4 * values[0][b]);
    // A Gaussian of the same width sees much the same.
    if (!std::isnan(values[2][b])) {
      EXPECT_NEAR(values[2][b], values[0][b], 1.5);
    }
  }
}

struct RefusedCase {
  const char* name;
  const char* file;     // written with `content`, then given as --sensor
  // Null means that no file is written and the text in file is passed on as it stands, as a sensor
  // name.
  const char* content;
  const char* says;
};

class ExportAtSensorRefusals : public ::testing::TestWithParam<RefusedCase> {};

// Covers names, malformed sensor files and files that are no sensor at all. Each must fail before
// any export is written, with a message that starts with the command and the option at fault.
TEST_P(ExportAtSensorRefusals, AreOneLineAndLeaveTheFolderEmpty) {
  const RefusedCase& c = GetParam();
  test::TempDir dir;
  std::string sensor = c.file;
  if (c.content) {
    WriteFile(dir.Path() / c.file, c.content);
    sensor = (dir.Path() / c.file).string();
  }
  const fs::path out = dir.Path() / "out";
  const test::RunResult run =
      RunLitvis({"export", "--entry", "1", "--sensor", sensor, "--out", out.string()}, "");
  EXPECT_EQ(run.status, 2);
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_EQ(run.err.rfind("litvis export: --sensor ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  // Either outcome is accepted, a folder never created or one left empty; what must not happen is
  // a partial export.
  EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportAtSensorRefusals,
    ::testing::Values(
        RefusedCase{"no such sensor", "quickbird", nullptr, "no built-in sensor is named so"},
        RefusedCase{"a sensor file with a bad row", "cam.csv", "band,centre_um,fwhm_um\nb1,0.5,0\n",
                    "cam.csv row 2: the width '0' is no positive number"},
        RefusedCase{"a file that is no sensor", "cam.csv", "just text\n", "no sensor: a sensor file is"},
        RefusedCase{"a centre with a decimal comma", "cam.csv",
                    "band,centre_um,fwhm_um\nb1,2.2,0.05\nb2,2,3,0.05\n",
                    "cam.csv row 3: holds 4 cells, the header names 3 (a decimal comma?)"},
        RefusedCase{"a response with a decimal comma", "cam.csv",
                    "wavelength_um,b1\n2.1,0\n2.2,0,5\n2.3,0\n",
                    "cam.csv row 3: holds 3 cells, the header names 2"}),
    test::CaseName());

// The USGS's convolutions of alunite HS295.3B (entry 22) and kaolinite CM9
// (entry 1) to ASTER, as each form of unknown at the bands.
struct UnknownCase {
  const char* name;
  // Returns a single path, even for a file with several unknowns: the test builds every expected
  // name from the first path plus a suffix.
  std::vector<std::string> (*make)(const fs::path& folder);  // the paths to give
  // Runs parallel to best, one entry for each unknown in file order; an empty suffix means that
  // the unknown is named by its path alone.
  std::vector<std::string> suffixes;                         // of the unknowns' names
  std::vector<std::string> best;                             // sample IDs
  // Counts the bands that have a value, which can be fewer than the sensor's nine.
  int bands;                                                 // given per unknown
};

const fs::path kAsterAlunite =
    kConvolved / "ASCIIdata_splib07b_rsASTER/ChapterM_Minerals/S07ASTER_Alunite_HS295.3B_ASDFRa_AREF.txt";
const fs::path kAsterKaolinite =
    kConvolved / "ASCIIdata_splib07b_rsASTER/ChapterM_Minerals/S07ASTER_Kaolinite_CM9_BECKb_AREF.txt";
// In the order of the values in the USGS files, so that one index serves both: index 4 is B5, the
// first band that RowPerBand writes.
const char* const kAsterBands[] = {"B1", "B2", "B3N", "B4", "B5", "B6", "B7", "B8", "B9"};

// Passes the USGS file as it is and needs no folder. It names no bands, so its nine values can
// only be assigned by their order.
std::vector<std::string> UsgsFile(const fs::path&) { return {kAsterAlunite.string()}; }

// Writes B5 to B9 only, in percent, whereas PixelTable writes fractions, so the two cases between
// them cover both scales.
std::vector<std::string> RowPerBand(const fs::path& folder) {
  const std::vector<double> v = UsgsValues(kAsterAlunite);
  std::string text = "band,reflectance_percent\n";
  for (std::size_t b = 4; b < 9; ++b) text += std::string(kAsterBands[b]) + "," + std::to_string(100 * v[b]) + "\n";
  WriteFile(folder / "swir.csv", text);
  return {(folder / "swir.csv").string()};
}

// Puts two unknowns in one file, a column per band. The first cell of each row, a or k, comes back
// as the suffix #a or #k of the unknown's name.
std::vector<std::string> PixelTable(const fs::path& folder) {
  std::string text = "pixel";
  for (const char* band : kAsterBands) text += std::string(",") + band;
  text += "\n";
  for (const auto& [name, file] : {std::pair{"a", kAsterAlunite}, std::pair{"k", kAsterKaolinite}}) {
    text += name;
    for (const double v : UsgsValues(file)) text += "," + std::to_string(v);
    text += "\n";
  }
  WriteFile(folder / "pixels.csv", text);
  return {(folder / "pixels.csv").string()};
}

// An ENVI spectral library whose channels are the band centres.
std::vector<std::string> EnviAtCentres(const fs::path& folder) {
  const std::vector<double> v = UsgsValues(kAsterKaolinite);
  std::string data;
  for (const double x : v) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(x));
    // Writes the lowest byte first whatever the machine's own order, to agree with "byte order =
    // 0" in the header. The float 1.0, bits 0x3F800000, becomes the bytes 00 00 80 3F.
    for (int k = 0; k < 4; ++k) data += static_cast<char>((bits >> (8 * k)) & 0xFF);
  }
  WriteFile(folder / "pixel.sli", data);
  // The wavelengths are the band centres rounded to three decimals, such as 0.807 for 0.8065575,
  // so the channels must be recognised by nearness and not by equality. Only the .sli path is
  // returned, which leaves this header to be found beside it.
  WriteFile(folder / "pixel.hdr",
            "ENVI\nsamples = 9\nlines = 1\nbands = 1\nheader offset = 0\nfile type = ENVI Spectral Library\n"
            "data type = 4\ninterleave = bsq\nbyte order = 0\nwavelength units = Micrometers\n"
            "spectra names = {pixel}\nwavelength = {0.556, 0.659, 0.807, 1.656, 2.167, 2.209, 2.265, 2.334, 2.398}\n");
  return {(folder / "pixel.sli").string()};
}

// The plain tests below can use the same name because the prefix given at instantiation makes this
// suite Cases/MatchAtSensor.
class MatchAtSensor : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(MatchAtSensor, EveryFormOfBandValuesFindsItsEntry) {
  const UnknownCase& c = GetParam();
  test::TempDir dir;
  const std::vector<std::string> paths = c.make(dir.Path());
  std::vector<std::string> args = {"match", "--sensor", "aster", "--format", "json"};
  args.insert(args.end(), paths.begin(), paths.end());
  const test::RunResult run = RunLitvis(args, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json doc = Json(run.out);
  // Has to stop the test on a mismatch, as the loop uses the same index for the expected suffixes
  // and sample IDs.
  ASSERT_EQ(doc.size(), c.best.size()) << run.out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    EXPECT_EQ(doc[i]["unknown"], paths[0] + c.suffixes[i]);
    EXPECT_EQ(doc[i]["sensor"], "aster");
    EXPECT_EQ(doc[i]["sensor_bands"], c.bands);
    ASSERT_FALSE(doc[i]["matches"].empty()) << doc[i];
    EXPECT_EQ(doc[i]["matches"][0]["sample_id"], c.best[i]);
    EXPECT_EQ(doc[i]["matches"][0]["grid"], "sensor");
    // The score must rest on just the bands that the unknown has: five for the SWIR file, nine for
    // the others.
    EXPECT_EQ(doc[i]["matches"][0]["channels"], c.bands);
    // The values compared: the unknown's at every ASTER band, null where
    // it has none, and the entries' at the same bands.
    const nlohmann::json& bands = doc[i]["bands"];
    ASSERT_EQ(bands.size(), 9u) << doc[i];
    // For the SWIR file nine bands are listed, B1 to B4 hold null and the count ends at 5.
    int known = 0;
    for (const nlohmann::json& band : bands) {
      EXPECT_TRUE(band["band"].is_string() && band["centre_um"].get<double>() > 0.4) << band;
      if (!band["reflectance_percent"].is_null()) ++known;
    }
    EXPECT_EQ(known, c.bands);
    for (const nlohmann::json& match : doc[i]["matches"]) EXPECT_EQ(match["bands"].size(), 9u) << match;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchAtSensor,
    ::testing::Values(UnknownCase{"a file of the USGS convolutions", UsgsFile, {""}, {"HS295.3B"}, 9},
                      UnknownCase{"a row per band, the SWIR ones", RowPerBand, {""}, {"HS295.3B"}, 5},
                      UnknownCase{"a row per pixel", PixelTable, {"#a", "#k"}, {"HS295.3B", "CM9"}, 9},
                      UnknownCase{"an ENVI library at the band centres", EnviAtCentres, {""}, {"CM9"}, 9}),
    test::CaseName());

TEST(MatchAtSensor, SaysTheSensorAndHowTheUnitsWereRead) {
  test::TempDir dir;
  const std::vector<std::string> pixels = PixelTable(dir.Path());
  // Gives a table of band values and a full-resolution spectrum in one run, as both kinds may be
  // mixed behind --sensor.
  const test::RunResult run =
      RunLitvis({"match", "--sensor", "aster", "--top", "1", "--width", "200", pixels[0],
                 (kConvolved / "ASCIIdata_splib07a/ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt").string()},
                "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(lines[0], pixels[0] + "#a at 9 ASTER bands");
  EXPECT_EQ(lines[1].rfind("identified: Alunite (confidence ", 0), 0u) << lines[1];
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Rank  No.  Sample ID  Name                Score  Angle  CR angle  Shape  Depth  Bands"),
            lines.end())
      << run.out;
  // A full spectrum is seen through the sensor too.
  EXPECT_NE(run.out.find("splib07a_Kaolinite_CM9_BECKb_AREF.txt at 9 ASTER bands\n"), std::string::npos)
      << run.out;
  // Compares the whole of the error output: the note appears once for the table, not once per
  // pixel, and not at all for the full spectrum.
  EXPECT_EQ(run.err, "litvis match: " + pixels[0] +
                         ": reflectance read as a fraction of 1 (no value is above 2); "
                         "--reflectance-unit percent if it is in percent\n");
  // Said, the unit is not guessed.
  EXPECT_EQ(RunLitvis({"match", "--sensor", "aster", "--reflectance-unit", "fraction", pixels[0]}, "").err, "");
}

TEST(MatchAtSensor, NamesUnknownsItCannotCompareAndRanksTheOthers) {
  test::TempDir dir;
  WriteFile(dir.Path() / "two.csv", "band,reflectance\nB5,0.3\nB6,0.2\n");
  WriteFile(dir.Path() / "bad.csv", "band,reflectance\nB5,0.3\nB10,0.2\n");
  const fs::path worldview =
      kConvolved / "ASCIIdata_splib07b_rsWorldView3/ChapterM_Minerals/S07WV3_Kaolinite_CM9_BECKb_AREF.txt";
  // Three unknowns fail for different reasons and the good one comes last, so the run has to carry
  // on past each failure to reach it.
  const test::RunResult run = RunLitvis({"match", "--sensor", "aster", "--format", "json",
                                         (dir.Path() / "two.csv").string(), (dir.Path() / "bad.csv").string(),
                                         worldview.string(), kAsterAlunite.string()},
                                        "");
  // One or more unknowns that cannot be compared give 1, while refused options give 2 in the other
  // tests here.
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_NE(lines[0].find("two.csv: shares 2 bands at most with any entry (at least 3 are needed)"),
            std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("bad.csv: row 3: band 'B10' is no band of ASTER"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("holds 16 values after its title, as a sensor of as many bands; ASTER has 9 bands"),
            std::string::npos) << lines[2];
  const nlohmann::json doc = Json(run.out);
  // Unknowns that failed keep their place in the array, so the alunite, given fourth, is found at
  // index 3.
  ASSERT_EQ(doc.size(), 4u);
  EXPECT_EQ(doc[3]["matches"][0]["sample_id"], "HS295.3B");

  // Without --sensor a handful of bands is no spectrum.
  EXPECT_EQ(RunLitvis({"match", (dir.Path() / "two.csv").string()}, "").status, 1);
}

// A decimal comma splits a value in two: read cell by cell, "B5,0,3" is a
// reflectance of 0 matched as if measured. A row with more cells than the
// header is refused with its row; empty cells at a row's end are nothing.
TEST(MatchAtSensor, RefusesARowWithMoreCellsThanItsHeader) {
  test::TempDir dir;
  const struct {
    const char* file;
    const char* text;
    const char* says;  // empty: matched
  } cases[] = {
      {"rows.csv", "band,reflectance\nB4,0.3\nB5,0,3\nB6,0.2\nB7,0.25\n", "rows.csv: row 3: holds 3 cells, the header names 2"},
      {"pixels.csv", "pixel,B4,B5,B6,B7\np1,0.3,0.3,0.2,0.25\np2,0,3,0.3,0.2,0.25\n", "pixels.csv: row 3: holds 6 cells, the header names 5"},
      {"trailing.csv", "band,reflectance\nB4,0.3,\nB5,0.3,\nB6,0.2\nB7,0.25,,\n", ""},
  };
  // Rows are counted with the header as row 1, so the bad line is row 3 in both refused files. In
  // rows.csv "B5,0,3" splits into three cells against a header of two. In trailing.csv the surplus
  // cells are empty and four usable bands remain, more than the three that a match needs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir.Path() / c.file, c.text);
    const test::RunResult run = RunLitvis({"match", "--sensor", "aster", (dir.Path() / c.file).string()}, "");
    if (*c.says == '\0') {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Nothing is ranked from a refused file, not even pixel p1, whose own row is well formed.
    EXPECT_EQ(run.out, "");
  }
}

TEST(MatchAtSensor, RefusesTheFullResolutionCalibrationFiles) {
  test::TempDir dir;
  const fs::path saved = dir.Path() / "calibration.txt";
  // The path does not exist for either option, yet the message must name the clash with --sensor,
  // so that has to be reported ahead of any missing file.
  for (const std::string option : {"--calibration", "--save-calibration"}) {
    SCOPED_TRACE(option);
    const test::RunResult run =
        RunLitvis({"match", "--sensor", "aster", option, saved.string(), kAsterAlunite.string()}, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(option + " is for the full-resolution score; with --sensor the confidence is fitted"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Checked after both runs, so the refused --save-calibration must not have left even an empty
  // file behind.
  EXPECT_FALSE(fs::exists(saved));
}

}  // namespace
}  // namespace litvis
