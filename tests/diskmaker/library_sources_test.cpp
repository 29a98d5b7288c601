// make-disk on the spectral libraries people have: ENVI libraries written by
// python3-spectral (both byte orders, float32 and float64), ECOSTRESS-style
// text (descending nanometres, percent), a two-column CSV and litvis' own
// files. The viewer's readers give back what the sources hold, the graph's
// band table finds kaolinite's band near 2.206 um, and every bad input is
// one line naming its file and line or field.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/load_catalog.h"
#include "diskmaker/make_disk.h"
#include "host/disks/open_disks.h"
#include "spectrum/spectrum.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/make_disk_run.h"
#include "support/test_support.h"
#include "support/usgs_fixture.h"

namespace litvis {
namespace {

using test::MakeDisk;
using test::MakeDiskRun;
using test::Names;
using test::ReadBytes;
using test::UsgsValues;
using test::WriteFile;

namespace fs = std::filesystem;

// Runs make-disk on a fixture folder of mixed spectrum formats, then loads the disks it wrote
// through the viewer's own reading and analysis calls, so the writing and reading sides are
// checked against each other. Tests on the good sources share one run per suite, held in static
// members: they read its folder and put new output in a temporary folder of their own. The
// remaining tests build small libraries by hand to pin down error text, splitting and units given
// as options. Arrays and catalogue entries from the viewer count from 1, the vectors here from 0.
const fs::path kSources = test::Fixture("sources");

// What the viewer holds after reading one measurement. Points 1 to pointCount of both arrays are
// the valid ones. The bands and the table name are copied out because the objects they come from
// are locals of ReadAndAnalyse.
struct Spectrum {
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::int16_t pointCount = 0;
  std::vector<float> bands;  // deepest first
  std::string tableName;
};

// Mounts the data folder, reads one .ref by its measurement ID within 0.5 to 2.6 um, and runs the
// continuum and the band search on it. Tests that work out which source channels should come back
// must use the same window.
Spectrum ReadAndAnalyse(const fs::path& dataDisk, const std::string& measurementId) {
  Spectrum s;
  const Drive drive = DriveWithDisks(dataDisk);
  // Fresh for each call, so the table name taken from it below belongs to this measurement and not
  // to one read earlier.
  WavelengthTable cache;
  std::string label, comment;
  ReadSpectrum(drive, "b:", ".ref", cache, measurementId, s.wavelength, s.reflectance, s.pointCount,
               0.5f, 2.6f, label, comment);
  s.tableName = cache.name;
  HullArray hull{};
  HullArray removed{};
  AbsorptionList bands{};
  std::int16_t bandCount = 0;
  // Must come before DetectAbsorptions, which works on the hull and the removed continuum; until
  // this call both arrays hold zeros.
  ComputeContinuum(s.wavelength, s.reflectance, hull, removed, s.pointCount);
  DetectAbsorptions(hull, removed, s.reflectance, s.pointCount, bands, bandCount);
  // The detector gives point indices, counted from 1. They become wavelengths here, so bands[0] of
  // the result is the detector's entry 1.
  for (int k = 1; k <= bandCount; ++k) s.bands.push_back(s.wavelength[bands[k]]);
  return s;
}

// --auto over the fixture library, once for the whole suite.
class AutoLibrary : public ::testing::Test {
 protected:
  // GoogleTest calls this before the first test of a suite. The directory has to exist before
  // Root() is used to build the arguments. The status is only stored here, so each test asserts it
  // first and prints the tool's own error text if the run failed.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    run_ = MakeDisk({"--auto", "--library", kSources.string(), "--control-disk",
                     (Root() / "control").string(), "--data-disk", (Root() / "data").string(),
                     "--write-catalog", (Root() / "catalog.csv").string()});
  }
  static void TearDownTestSuite() { dir_.reset(); }
  // Dereferences dir_, so it is valid only between SetUpTestSuite and TearDownTestSuite.
  static const fs::path& Root() { return dir_->Path(); }
  static fs::path Data() { return Root() / "data"; }

  static std::unique_ptr<test::TempDir> dir_;
  static MakeDiskRun run_;
};

std::unique_ptr<test::TempDir> AutoLibrary::dir_;
MakeDiskRun AutoLibrary::run_;

TEST_F(AutoLibrary, MakesOneEntryPerSpectrumSortedByFileWithUniqueIds) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  test::TestMachine machine;
  const Drive drive = DriveWithDisks(Root() / "control");
  auto catalog = std::make_unique<Catalog>();
  std::int16_t current = 0, count = 0;
  LoadCatalog(machine.console, drive, *catalog, "b:litvis.cnt", kCatalogCapacity, current, count);
  ASSERT_EQ(count, 8) << "csv 1, tsv 1, ecostress 2, two ENVI libraries of 2";
  std::vector<std::string> ids;
  for (int e = 1; e <= count; ++e) {
    const CatalogEntry& entry = catalog->entries[static_cast<std::size_t>(e)];
    ids.push_back(entry.lab.measurementId);
    EXPECT_LE(entry.lab.measurementId.size(), 8u);
  }
  // IDs are cut to 8 bytes and drop spaces and dots, as in AluniteH from Alunite HS295.3B. A clash
  // puts a number in the last place, and case does not tell two IDs apart: after kaolinit and
  // kaolini2 the ENVI spectra become Kaolini3 and Kaolini4, although Kaolinit with a capital was
  // not yet taken.
  EXPECT_EQ(ids, (std::vector<std::string>{"kaolinit", "kaolini2", "CM9", "HS2953B", "AluniteH",
                                           "Kaolini3", "Kaolini4", "Alunite2"}));
  // Str() returns the field with its trailing spaces, so the expected text has to carry the
  // padding too.
  EXPECT_EQ(catalog->entries[3].sample.sampleId.Str(), "CM9                 ")
      << "ECOSTRESS Sample No.";
  EXPECT_EQ(catalog->entries[3].sample.sampleName, "Kaolinite") << "ECOSTRESS Name";
  EXPECT_EQ(catalog->entries[5].sample.sampleId.Str(), "Alunite HS          ")
      << "ENVI spectra name, cut to the graph's 10 bytes";
  // Alunite HS295.3B and Alunite HS295 both shorten to Alunite HS; the first keeps it and the
  // second becomes Alunite-2.
  EXPECT_EQ(catalog->entries[8].sample.sampleId.Str(), "Alunite-2           ")
      << "numbered where the cut meets another";
  // Shortening an ID is a warning, not an error: the run still ends with status 0. Each line is
  // searched for on its own, so other warnings may stand beside it.
  for (const char* line :
       {"envi/asd_be.sli#1: the sample ID Alunite HS295.3B has 16 bytes, more than the graph's "
        "10; it is Alunite HS on the disks\n",
        "envi/beckman_le.sli#2: the sample ID Alunite HS295 has 13 bytes, more than the graph's "
        "10; it is Alunite-2 on the disks\n"})
    EXPECT_NE(run_.err.find(std::string("litvis make-disk: warning: ") + line), std::string::npos)
        << run_.err;
}

// Round trip: the catalogue that --auto wrote must carry everything needed to build the disks
// again, including the shortened IDs and the choice of spectrum inside an ENVI library.
TEST_F(AutoLibrary, TheWrittenTableGivenBackMakesTheSameDisksByteForByte) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  test::TempDir again;
  const MakeDiskRun run =
      MakeDisk({"--catalog", (Root() / "catalog.csv").string(), "--library", kSources.string(),
                "--control-disk", (again.Path() / "c").string(), "--data-disk",
                (again.Path() / "d").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(again.Path() / "c" / "litvis.cnt"),
            ReadBytes(Root() / "control" / "litvis.cnt"));
  // Compared first because the loop below walks only the names of the first run; a file added by
  // the second run would go unnoticed there.
  ASSERT_EQ(Names(again.Path() / "d"), Names(Data()));
  for (const std::string& name : Names(Data()))
    EXPECT_EQ(ReadBytes(again.Path() / "d" / name), ReadBytes(Data() / name)) << name;
}

// One case per source format. The tableName is the wavelength file the spectrum should refer to,
// which shows whether its own channels were kept or it was averaged.
struct Kaolinite {
  const char* name;
  const char* measurementId;
  const char* tableName;
};

// A suite of its own to GoogleTest, so the inherited set-up runs again for it and fills the static
// members anew; it does not reuse the folder of the plain AutoLibrary tests.
class KaoliniteFromEverySource : public AutoLibrary,
                                 public ::testing::WithParamInterface<Kaolinite> {};

TEST_P(KaoliniteFromEverySource, ShowsItsBandNear2206Nanometres) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  const Spectrum s = ReadAndAnalyse(Data(), GetParam().measurementId);
  EXPECT_EQ(s.tableName, GetParam().tableName);
  // Has to be an ASSERT: with fewer than three bands, begin() + 3 below would lie past the end.
  ASSERT_GE(s.bands.size(), 3u);
  // Accepts a centre between 2.200 and 2.212 um among the three deepest bands. It need not be the
  // deepest, as formats and channel spacings may rank the bands differently.
  const auto near2206 = std::find_if(s.bands.begin(), s.bands.begin() + 3,
                                     [](float w) { return std::fabs(w - 2.206f) < 0.006f; });
  EXPECT_NE(near2206, s.bands.begin() + 3)
      << "deepest three: " << s.bands[0] << " " << s.bands[1] << " " << s.bands[2];
}

// Three sources share chan001.wvl because they have the same channels once nanometres are turned
// into micrometres. The two that are averaged share res800.wvl.
INSTANTIATE_TEST_SUITE_P(
    Sources, KaoliniteFromEverySource,
    ::testing::Values(Kaolinite{"TwoColumnCsv", "kaolinit", "chan001.wvl"},
                      Kaolinite{"TwoColumnTsvNanometresPercent", "kaolini2", "chan001.wvl"},
                      Kaolinite{"EcostressDescendingNanometresPercent", "CM9", "res800.wvl"},
                      Kaolinite{"EnviFloat64BigEndianScaled", "Kaolini3", "res800.wvl"},
                      Kaolinite{"EnviFloat32LittleEndianNanometres", "Kaolini4", "chan001.wvl"}),
    test::CaseName());

// Takes the published channels as the truth and walks them beside the viewer's points. The same
// spectrum comes from three formats, so all three must agree with one list.
TEST_F(AutoLibrary, SourcesThatFitKeepTheirOwnChannelsAndValues) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  const auto channels = UsgsValues("splib07a_Wavelengths_BECK_Beckman_0.2-3.0_microns.txt");
  const auto values = UsgsValues("ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt");
  for (const char* id : {"kaolinit", "kaolini2", "Kaolini4"}) {
    const Spectrum s = ReadAndAnalyse(Data(), id);
    int k = 0;
    for (std::size_t c = 0; c < channels.size(); ++c) {
      // Skips what the disk should not hold: values at or below -1e30, NaN (the negated comparison
      // catches it) and channels outside the reading window, whose two ends are excluded.
      if (!(values[c] > -1e30) || !(channels[c] > 0.5 && channels[c] < 2.6)) continue;
      // Index of the viewer's point; it moves only for a kept channel, so c and k drift apart at
      // each one skipped.
      ++k;
      // Stops before the arrays are read beyond their valid points.
      ASSERT_LE(k, s.pointCount) << id;
      // The tolerance is a little over half of 0.0001, so a wavelength rounded to four decimals
      // still passes.
      EXPECT_NEAR(s.wavelength[static_cast<std::size_t>(k)], channels[c], 0.00006) << id;
      // The source holds fractions and the viewer percent, so 0.5 there is 50 here.
      EXPECT_NEAR(s.reflectance[static_cast<std::size_t>(k)], values[c] * 100.0, 0.0002) << id;
    }
    // Together with the check inside the loop this means neither a missing nor an extra point.
    EXPECT_EQ(k, s.pointCount) << id;
  }
}

// Works out the averaging afresh from the source channels. The first and last points fix the grid:
// 799 steps from 0.5001 to 2.5999 um, about 0.0026 um each on average.
TEST_F(AutoLibrary, DenserSourcesAreTheMeanOfTheirChannelsInEachPoint) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  const auto channels = UsgsValues("splib07a_Wavelengths_ASD_0.35-2.5_microns_2151_ch.txt");
  const auto values = UsgsValues("ChapterM_Minerals/splib07a_Alunite_HS295.3B_ASDFRa_AREF.txt");
  for (const char* id : {"HS2953B", "AluniteH"}) {
    const Spectrum s = ReadAndAnalyse(Data(), id);
    ASSERT_EQ(s.pointCount, 800) << id;
    EXPECT_NEAR(s.wavelength[1], 0.5001f, 0.00001f);
    EXPECT_NEAR(s.wavelength[800], 2.5999f, 0.00001f);
    // Points 1 and 800 are left out as well, because each cell needs a neighbour on both sides.
    for (const int k : {2, 300, 600, 750}) {  // inside the ASD range (to 2.5 um)
      // A point's cell reaches halfway to each neighbour. It takes in its lower edge but not its
      // upper one, so a channel lying on an edge is counted in one cell only.
      const double lo = (s.wavelength[k - 1] + s.wavelength[k]) / 2.0;
      const double hi = (s.wavelength[k] + s.wavelength[k + 1]) / 2.0;
      double sum = 0;
      int n = 0;
      for (std::size_t c = 0; c < channels.size(); ++c) {
        // The comma keeps both updates under the if; as two statements, n would count every
        // channel.
        if (channels[c] >= lo && channels[c] < hi) sum += values[c], ++n;
      }
      // Guards the division by n below.
      ASSERT_GT(n, 0) << id << " point " << k << " " << lo << "-" << hi << " of "
                      << channels.size();
      EXPECT_NEAR(s.reflectance[k], sum / n * 100.0, 0.002) << id << " point " << k;
    }
  }
}

// Uses a finished data disk as the library. One spectrum refers to each kind of table, so both an
// averaged and a channel-for-channel spectrum must pass through again without being resampled or
// rounded anew.
TEST_F(AutoLibrary, ADiskReadBackIsRebuiltUnchanged) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  test::TempDir again;
  WriteFile(again.Path() / "catalog.csv",
            "sample.sampleId,lab.measurementId,spectrum.file\n"
            "CM9,CM9,CM9.ref\n"
            "Kaolinite CM9-2,Kaolini4,Kaolini4.ref\n");
  const MakeDiskRun run =
      MakeDisk({"--catalog", (again.Path() / "catalog.csv").string(), "--library", Data().string(),
                "--control-disk", (again.Path() / "c").string(), "--data-disk",
                (again.Path() / "d").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Two spectra, yet four files: each brings along the wavelength table it refers to.
  EXPECT_EQ(Names(again.Path() / "d"),
            (std::vector<std::string>{"CM9.ref", "Kaolini4.ref", "chan001.wvl", "res800.wvl"}));
  for (const std::string& name : Names(again.Path() / "d"))
    EXPECT_EQ(ReadBytes(again.Path() / "d" / name), ReadBytes(Data() / name)) << name;
}

// A bad source: the line the user sees must name the file and where.
struct BadSource {
  const char* name;
  std::string file;   // written into the library
  std::string bytes;  // its content
  // Goes into spectrum.file of the catalogue. For an ENVI library the part after # picks a
  // spectrum by number from 1 or by name.
  std::string reference;
  // The text that must follow the catalogue's row and field in the message.
  std::string expected;
};

std::string Ecostress(const std::string& count, const std::string& pairs,
                      const std::string& xUnits = "Wavelength (nanometers)") {
  return "Name: Test\r\nSample No.: T1\r\nX Units: " + xUnits +
         "\r\nY Units: Reflectance (percent)\r\nNumber of X Values: " + count + "\r\n\r\n" + pairs;
}

std::string EnviHeader(const std::string& extra, const std::string& names = "{ a , b }") {
  return "ENVI\nsamples = 3\nlines = 2\nbands = 1\nheader offset = 0\nfile type = ENVI Spectral "
         "Library\nbyte order = 0\nwavelength units = Micrometers\nwavelength = { 1.0 , 1.5 , "
         "2.0 }\nspectra names = " +
         names + "\n" + extra;
}

// Each case breaks one thing. Where an ENVI case has the full 24 bytes and asks for #1, the
// mistake is in the header, which the test body writes.
std::vector<BadSource> BadSources() {
  const std::string pairs = "2500.0\t50.0\r\n1500.0\t40.0\r\n600.0\t30.0\r\n";
  return {
      {"EcostressCountDisagrees", "e.txt", Ecostress("4", pairs), "e.txt",
       "e.txt line 5: Number of X Values says 4 but the file holds 3 pairs"},
      {"EcostressPairIsNoNumber", "e.txt", Ecostress("3", pairs + "700.0\tn/a\r\n"), "e.txt",
       "e.txt line 10: not a wavelength and a value"},
      {"EcostressUnknownUnits", "e.txt", Ecostress("3", pairs, "Wavenumber (cm-1)"), "e.txt",
       "e.txt line 3: X Units say neither micrometres nor nanometres"},
      {"EnviShorterThanItsHeader", "lib.sli", std::string(20, '\0'), "lib.sli#1",
       "lib.sli: holds 20 bytes; its header says 24"},
      {"EnviUnknownDataType", "lib.sli", std::string(24, '\0'), "lib.sli#1",
       "lib.hdr line 11, field data type: data type 12 is not 4 (float32) or 5 (float64)"},
      {"EnviNameNotInSpectraNames", "lib.sli", std::string(24, '\0'), "lib.sli#c",
       "lib.hdr line 10, field spectra names: no spectrum named 'c'"},
      {"EnviNumberOutOfRange", "lib.sli", std::string(24, '\0'), "lib.sli#3",
       "lib.sli#3: the library holds spectra 1 to 2"},
      {"EnviListNeverClosed", "lib.sli", std::string(24, '\0'), "lib.sli#1",
       "lib.hdr line 10, field spectra names: the list is never closed"},
      {"CsvWithoutUnits", "t.csv", "wavelength,value\n1.0,0.5\n", "t.csv",
       "t.csv line 1: no column wavelength_um or wavelength_nm"},
      {"CsvValueIsNoNumber", "t.csv", "wavelength_um,reflectance\n1.0,0.5\n1.1,high\n", "t.csv",
       "t.csv line 3: field reflectance is not a number"},
      {"CsvRowTooShort", "t.csv", "wavelength_um,reflectance\n1.0,0.5\n1.1\n", "t.csv",
       "t.csv line 3: has 1 fields; the header has 2"},
      {"UnknownFormat", "x.dat", "just some text\n", "x.dat",
       "x.dat: not a spectrum this tool reads"},
  };
}

class MakeDiskBadSources : public ::testing::TestWithParam<BadSource> {};

TEST_P(MakeDiskBadSources, AreOneLineNamingFileAndPlaceWithStatusTwoAndNothingLeft) {
  const BadSource& bad = GetParam();
  test::TempDir dir;
  const fs::path library = dir.Path() / "lib";
  WriteFile(library / bad.file, bad.bytes);
  // An ENVI library is a pair of files, so the header is added here. The two broken headers are
  // chosen by case name, so renaming those cases in BadSources means changing these comparisons
  // too.
  if (bad.file == "lib.sli") {
    std::string header = EnviHeader("data type = 4\n");
    if (std::string(bad.name) == "EnviUnknownDataType") header = EnviHeader("data type = 12\n");
    if (std::string(bad.name) == "EnviListNeverClosed")
      header = EnviHeader("data type = 4\n", "{ a , b");
    WriteFile(library / "lib.hdr", header);
  }
  // The column names are row 1, which is why the message speaks of row 2.
  WriteFile(dir.Path() / "catalog.csv",
            "sample.sampleId,lab.measurementId,spectrum.file\nS1,M1," + bad.reference + "\n");
  const MakeDiskRun run = MakeDisk({"--catalog", (dir.Path() / "catalog.csv").string(), "--library",
                                    library.string(), "--control-disk", (dir.Path() / "c").string(),
                                    "--data-disk", (dir.Path() / "d").string()});
  EXPECT_EQ(run.status, 2);
  // The first newline has to be the last byte; the search that follows requires the line to have
  // the right content.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_NE(run.err.find("row 2, field spectrum.file: " + bad.expected), std::string::npos)
      << run.err;
  // Only the inputs remain: neither disk folder may exist after a refused run.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"catalog.csv", "lib"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, MakeDiskBadSources, ::testing::ValuesIn(BadSources()),
                         test::CaseName());

// 121 is one more than a catalogue holds, the smallest library that needs a second pair of disks.
TEST(MakeDiskSplit, MoreThan120SpectraNeedSplitAndThenMakeDiskPairs) {
  test::TempDir dir;
  const fs::path library = dir.Path() / "lib";
  for (int i = 1; i <= 121; ++i) {
    char name[32];
    // Three digits keep name order equal to number order, so s121 is the last file and the one
    // that spills over.
    std::snprintf(name, sizeof name, "s%03d.csv", i);
    std::string text = "wavelength_nm,reflectance_percent\n";
    for (int w = 400; w <= 2600; w += 100)
      text += std::to_string(w) + "," + std::to_string(20 + i % 7) + "\n";
    WriteFile(library / name, text);
  }
  const std::vector<std::string> args = {"--auto",
                                         "--library",
                                         library.string(),
                                         "--control-disk",
                                         (dir.Path() / "control").string(),
                                         "--data-disk",
                                         (dir.Path() / "data").string()};
  const MakeDiskRun refused = MakeDisk(args);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds 121 spectra; a catalogue holds at most 120 (use --split"),
            std::string::npos)
      << refused.err;
  // The refusal comes before any output folder is made.
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"lib"});

  std::vector<std::string> split = args;
  split.push_back("--split");
  const MakeDiskRun made = MakeDisk(split);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{"control-1", "control-2", "data-1", "data-2", "lib"}));
  // The second data disk holds one spectrum and its own copy of the table, so each pair can be
  // used without the other.
  EXPECT_EQ(Names(dir.Path() / "data-2"), (std::vector<std::string>{"chan001.wvl", "s121.ref"}));
}

TEST(MakeDiskTableUnits, ATableWithoutUnitsTakesThemFromTheOptions) {
  test::TempDir dir;
  // Nanometres and percent, no header row at all.
  std::string text;
  // Twenty rows, from 600 with 12 to 2500 with 50, all inside the viewer's window, so none is
  // dropped on reading.
  for (int w = 600; w <= 2500; w += 100)
    text += std::to_string(w) + "\t" + std::to_string(w / 50) + "\n";
  WriteFile(dir.Path() / "lib" / "plain.txt", text);
  const std::vector<std::string> args = {"--auto",
                                         "--library",
                                         (dir.Path() / "lib").string(),
                                         "--control-disk",
                                         (dir.Path() / "c").string(),
                                         "--data-disk",
                                         (dir.Path() / "d").string()};
  const MakeDiskRun without = MakeDisk(args);
  EXPECT_EQ(without.status, 2);
  EXPECT_NE(without.err.find("holds no spectrum this tool reads"), std::string::npos)
      << without.err;

  std::vector<std::string> with = args;
  // Gives one option as two arguments and the other with an equals sign, so both ways of writing
  // an option are covered.
  for (const char* a : {"--wavelength-unit", "nm", "--reflectance-unit=percent"}) with.push_back(a);
  const MakeDiskRun run = MakeDisk(with);
  ASSERT_EQ(run.status, 0) << run.err;
  const Spectrum s = ReadAndAnalyse(dir.Path() / "d", "plain");
  ASSERT_EQ(s.pointCount, 20);
  // 600 nm must arrive as 0.6 um, while 12 is already percent and must not be multiplied by 100.
  EXPECT_NEAR(s.wavelength[1], 0.6f, 1e-6f);
  EXPECT_NEAR(s.reflectance[1], 12.0f, 1e-4f);
  EXPECT_NEAR(s.wavelength[20], 2.5f, 1e-6f);
  EXPECT_NEAR(s.reflectance[20], 50.0f, 1e-4f);
}

}  // namespace
}  // namespace litvis
