// litvis make-disk end to end: a small catalogue table and two real library
// spectra go through the disk maker, and the program's own readers give back
// every field and value; every refused table leaves no folder behind.

#include "diskmaker/make_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "host/disks/open_disks.h"
#include "spectrum/spectrum.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/make_disk_run.h"
#include "support/test_support.h"

namespace litvis {
namespace {

using test::MakeDisk;
using test::MakeDiskRun;
using test::Names;

namespace fs = std::filesystem;

const fs::path kLibrary = test::Fixture("diskmaker/usgs_splib07");
const char* const kChapter = "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals/";
// Relative to the library folder, because the same string is written into the spectrum.file cell
// and joined to kLibrary when a test reads the source values.
const std::string kKaolinite = std::string(kChapter) + "splib07a_Kaolinite_CM9_BECKb_AREF.txt";
const std::string kAlunite = std::string(kChapter) + "splib07a_Alunite_HS295.3B_ASDFRa_AREF.txt";

// "カオリナイト" and "アルナイト" as Shift-JIS bytes.
const std::string kKaoliniteKana = "\x83\x4A\x83\x49\x83\x8A\x83\x69\x83\x43\x83\x67";
// Spelled as bytes because this source and the table it writes hold the kana in UTF-8, while the
// disk gives them back in Shift-JIS, two bytes to each character.
const std::string kAluniteKana = "\x83\x41\x83\x8B\x83\x69\x83\x43\x83\x67";

// The stream closes when the function returns, so the text is on disk before a run reads it.
// Binary mode keeps the line ends exactly as the caller wrote them.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// The values of a library file after its header line.
std::vector<double> LibraryValues(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  // Drops the title line, so index 0 of the result is the first channel. std::stod throws on a
  // line without a number, which would fail the calling test instead of shifting the channels.
  std::getline(in, line);
  std::vector<double> values;
  while (std::getline(in, line)) values.push_back(std::stod(line));
  return values;
}

// Two entries: kaolinite (Beckman) with three detected minerals on three
// rows, alunite (ASD) on one.
const char* const kHeader =
    "sample.sampleId,sample.sampleName,sample.color,sample.samplingDate,sample.nation,sample."
    "prefecture,"
    "sample.locality,sample.latitudeDeg,sample.latitudeMin,sample.longitudeDeg,sample.longitudeMin,"
    "sample.sampleShape,sample.alteration,lab.measurementId,lab.sampleId,lab.date,lab.equipment,"
    "lab.reference,"
    "lab.parameter,lab.treatment,lab.lamp,chemical.sampleId,chemical.measurementId,chemical."
    "equipment,"
    "chemical.SiO2,chemical.value6,chemical.H2O+,chemical.BaO,mineral.sampleId,mineral.Kaolinite,"
    "mineral.Corumdum,mineral.Others,mineral.comment,xray.sampleId,xray.xrayRemark,xray."
    "detectedMineral,"
    "spectrum.file,spectrum.label,spectrum.comment\r\n";

// The header is row 1, kaolinite row 2 with continuation rows 3 and 4, and alunite row 5; the
// expected messages below count on these numbers. A continuation row repeats the sample ID and
// fills only the detected mineral. Cells must keep the order of kHeader, and a cell with a comma
// in it needs quotes.
std::string Table() {
  return std::string(kHeader) +
         "CM9 kaolinite 123456,Kaolinite カオリナイト,white,1990-05-01,USA,New Mexico,\"Mesa Alta, "
         "Rio Arriba\","
         "36,12.5,-106,0.25,powder,none,KAOL1,CM9,1990-06-02,Beckman 5270,splib07a Record=5976,"
         "absolute reflectance,\"ground, "
         "sieved\",halogen,CM9,XRF-1,XRF,47.1,1.5e-3,13.8,0,CM9,100,0.5,,"
         "Al2Si2O5(OH)4,CM9,well ordered,Kaolinite," +
         kKaolinite +
         ",CM9 Beckman,カオリナイト CM9 comment\r\n"
         "CM9 kaolinite 123456,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,Quartz,,,\r\n"
         "CM9 kaolinite 123456,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\"Anatase, trace\",,,\r\n"
         "HS295.3B,Alunite アルナイト,pink,,USA,Utah,,,,,,,,alun2,HS295.3B,,ASD FR,splib07a "
         "Record=837,,,,,,,,,,,"
         "HS295.3B,,,100,,HS295.3B,pure,Alunite," +
         kAlunite + ",,\r\n";
}

// Each test gets a fresh folder and a fresh pair of disks, so a test may spoil them without
// touching the next one.
class MakeDiskRoundTrip : public ::testing::Test {
 protected:
  // The result is only stored here. Each test therefore asserts status 0 first, so that a failed
  // run shows its message and not a trail of missing files.
  void SetUp() override {
    WriteText(dir_.Path() / "catalog.csv", Table());
    run_ = MakeDisk({"--catalog", (dir_.Path() / "catalog.csv").string(), "--library",
                     kLibrary.string(), "--control-disk", Control().string(), "--data-disk",
                     Data().string()});
  }
  // Only names the folder; make-disk has to create it.
  fs::path Control() const { return dir_.Path() / "control"; }
  fs::path Data() const { return dir_.Path() / "data"; }

  test::TempDir dir_;
  MakeDiskRun run_;
};

TEST_F(MakeDiskRoundTrip, MakesBothDisksAndNothingElse) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  // The one warning: the kaolinite's 20-byte sample ID is cut on the screens.
  EXPECT_EQ(run_.err,
            "litvis make-disk: warning: " + (dir_.Path() / "catalog.csv").string() +
                " row 2: the sample ID has 20 bytes; the list shows 14 and the graph 10\n");
  // The exact list also shows that no working folder is left beside the two disks.
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"catalog.csv", "control", "data"}));
  EXPECT_EQ(Names(Control()), std::vector<std::string>{"litvis.cnt"});
  // One .ref file for each measurement ID, in the letter case of the table, and one .wvl file for
  // each of the two instruments.
  EXPECT_EQ(Names(Data()),
            (std::vector<std::string>{"KAOL1.ref", "alun2.ref", "asd.wvl", "beckman.wvl"}));
  // Shift-JIS with CR LF line ends only.
  std::ifstream in(Control() / "litvis.cnt", std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find(kKaoliniteKana), std::string::npos);
  // Looks at every LF and demands a CR just before it; the test for i > 0 keeps an LF in the first
  // byte from reading in front of the string.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "byte " << i;
    }
  }
}

TEST_F(MakeDiskRoundTrip, TheControlFileReaderGivesBackEveryField) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  test::TestMachine machine;
  const Drive drive = DriveWithDisks(Control());
  auto catalog = std::make_unique<Catalog>();
  std::int16_t current = 0, count = 0;
  LoadCatalog(machine.console, drive, *catalog, "b:litvis.cnt", kCatalogCapacity, current, count);
  ASSERT_EQ(count, 2);

  const CatalogEntry& k = catalog->entries[1];
  EXPECT_EQ(k.sample.sampleId.Str(), "CM9 kaolinite 123456");  // exactly 20 bytes
  EXPECT_EQ(k.sample.sampleName, "Kaolinite " + kKaoliniteKana);
  EXPECT_EQ(k.sample.color, "white");
  EXPECT_EQ(k.sample.samplingDate.Str(), "1990-05-01");
  EXPECT_EQ(k.sample.nation, "USA");
  EXPECT_EQ(k.sample.prefecture, "New Mexico");
  EXPECT_EQ(k.sample.locality, "Mesa Alta, Rio Arriba");
  EXPECT_EQ(k.sample.latitudeDeg, 36);
  EXPECT_EQ(k.sample.latitudeMin, 12.5f);
  EXPECT_EQ(k.sample.longitudeDeg, -106);
  EXPECT_EQ(k.sample.longitudeMin, 0.25f);
  EXPECT_EQ(k.sample.sampleShape, "powder");
  EXPECT_EQ(k.sample.alteration, "none");
  EXPECT_EQ(k.lab.measurementId, "KAOL1");
  EXPECT_EQ(k.lab.sampleId.Str(), "CM9         ");
  EXPECT_EQ(k.lab.date.Str(), "1990-06-02");
  EXPECT_EQ(k.lab.equipment.Str(), "Beckman 5270");
  EXPECT_EQ(k.lab.reference, "splib07a Record=5976");
  EXPECT_EQ(k.lab.parameter, "absolute reflectance");
  EXPECT_EQ(k.lab.treatment, "ground, sieved");
  EXPECT_EQ(k.lab.lamp, "halogen");
  EXPECT_EQ(k.chemical.sampleId.Str(), "CM9         ");
  EXPECT_EQ(k.chemical.measurementId, "XRF-1");
  EXPECT_EQ(k.chemical.equipment.Str(), "XRF         ");
  EXPECT_EQ(k.chemical.parameter, "");
  EXPECT_EQ(k.chemical.chemicalValues[1], 47.1f);
  EXPECT_EQ(k.chemical.chemicalValues[6], 1.5e-3f);
  EXPECT_EQ(k.chemical.chemicalValues[15], 13.8f);
  for (int v : {2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20}) {
    EXPECT_EQ(k.chemical.chemicalValues[static_cast<std::size_t>(v)], 0.0f) << "value " << v;
  }
  EXPECT_EQ(k.mineral.sampleId.Str(), "CM9         ");
  EXPECT_EQ(k.mineral.mineralValues[7], 100.0f);
  EXPECT_EQ(k.mineral.mineralValues[2], 0.5f);  // the record page's spelling names the same slot
  EXPECT_EQ(k.mineral.mineralValues[31], 0.0f);
  EXPECT_EQ(k.mineral.condition, "");
  EXPECT_EQ(k.mineral.comment, "Al2Si2O5(OH)4");
  EXPECT_EQ(k.xray.sampleId.Str(), "CM9         ");
  EXPECT_EQ(k.xray.xrayRemark, "well ordered");
  ASSERT_EQ(k.xray.detectedCount, 3);
  EXPECT_EQ(k.xray.detectedMinerals[1].Str(), "Kaolinite           ");
  EXPECT_EQ(k.xray.detectedMinerals[2].Str(), "Quartz              ");
  EXPECT_EQ(k.xray.detectedMinerals[3].Str(), "Anatase, trace      ");

  const CatalogEntry& a = catalog->entries[2];
  EXPECT_EQ(a.sample.sampleId.Str(), "HS295.3B            ");
  EXPECT_EQ(a.sample.sampleName, "Alunite " + kAluniteKana);
  EXPECT_EQ(a.sample.locality, "");
  EXPECT_EQ(a.sample.latitudeDeg, 0);
  EXPECT_EQ(a.lab.measurementId, "alun2");
  EXPECT_EQ(a.lab.equipment.Str(), "ASD FR      ");
  EXPECT_EQ(a.mineral.mineralValues[31], 100.0f);
  ASSERT_EQ(a.xray.detectedCount, 1);
  EXPECT_EQ(a.xray.detectedMinerals[1].Str(), "Alunite             ");
}

// What ReadSpectrum hands back, held together so that a test can take it by value. Points run from
// 1 to pointCount; slot 0 is not one of them.
struct ReadBack {
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::int16_t pointCount = 0;
  std::string label;
  std::string comment;
  // The kept point at a wavelength of the table, or 0.
  int PointAt(float micrometres) const {
    for (int k = 1; k <= pointCount; ++k) {
      // An exact float comparison: it finds a point only if the literal in the test and the
      // wavelength read from the disk round to the same float.
      if (wavelength[static_cast<std::size_t>(k)] == micrometres) return k;
    }
    // Points start at 1, so 0 can't be mistaken for one. Callers check for it before they index
    // with the result.
    return 0;
  }
};

ReadBack Read(const fs::path& dataDisk, const std::string& measurementId, WavelengthTable& cache) {
  ReadBack r;
  const Drive drive = DriveWithDisks(dataDisk);
  ReadSpectrum(drive, "b:", ".ref", cache, measurementId, r.wavelength, r.reflectance, r.pointCount,
               0.5f, 2.6f, r.label, r.comment);
  return r;
}

TEST_F(MakeDiskRoundTrip, BeckmanSpectrumKeepsTheInstrumentsChannelsInPercent) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  WavelengthTable cache;
  const ReadBack r = Read(Data(), "KAOL1", cache);
  // The label comes back filled with blanks to 18 characters; the comment has no such filling.
  EXPECT_EQ(r.label, "CM9 Beckman       ");
  EXPECT_EQ(r.comment, kKaoliniteKana + " CM9 comment");

  const auto channels = LibraryValues(
      kLibrary /
      "ASCIIdata/ASCIIdata_splib07a/splib07a_Wavelengths_BECK_Beckman_0.2-3.0_microns.txt");
  const auto values = LibraryValues(kLibrary / kKaolinite);
  // Every channel strictly inside the window, at its own wavelength (to the
  // file's 0.0001 micrometre), in the order of the instrument.
  int k = 0;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    // Both ends are left out, so a channel at exactly 0.5 or 2.6 must not appear among the points.
    // Here c counts library channels from 0, while k counts kept points from 1.
    if (!(channels[c] > 0.5 && channels[c] < 2.6)) continue;
    ++k;
    // Ends the test before k runs past the points that were read.
    ASSERT_LE(k, r.pointCount);
    EXPECT_NEAR(r.wavelength[static_cast<std::size_t>(k)], channels[c], 0.00005)
        << "channel " << c + 1;
    // Deleted channels hold a huge negative number in the library, so they have no value to
    // compare here; two of them are checked further down. The others go from a fraction to
    // percent, so 0.5 must read back as 50.
    if (values[c] > -1e30) {
      EXPECT_NEAR(r.reflectance[static_cast<std::size_t>(k)], values[c] * 100.0, 0.00006)
          << "channel " << c + 1;
    }
  }
  // The loop shows that no channel is missing; equality here shows that there is no point beyond
  // the instrument's channels either.
  EXPECT_EQ(k, r.pointCount);

  // Channels 239 and 240 (0.835 and 0.843 micrometres) are deleted: they lie
  // on the straight line between channels 238 and 241.
  const int before = r.PointAt(0.828f);
  // PointAt gives 0 for a wavelength it can't find, and the offsets below would then point at
  // unrelated values.
  ASSERT_GT(before, 0);
  // Deleted channels keep their places among the points, so if channel 238 is at before, 239 and
  // 240 follow at +1 and +2, and 241 is at +3.
  const float w0 = r.wavelength[before], w3 = r.wavelength[before + 3];
  const float v0 = r.reflectance[before], v3 = r.reflectance[before + 3];
  for (int j = 1; j <= 2; ++j) {
    const float w = r.wavelength[before + j];
    // The straight line is drawn over wavelength, not over channel number, since the channels are
    // not evenly spaced: 0.828 to 0.835 is 0.007 and 0.835 to 0.843 is 0.008. Its ends are values
    // read back from the disk, so their rounding enters as well, and the tolerance is wider than
    // for a measured channel.
    EXPECT_NEAR(r.reflectance[before + j], v0 + (v3 - v0) * (w - w0) / (w3 - w0), 0.0002)
        << "deleted channel";
  }
}

TEST_F(MakeDiskRoundTrip, AsdSpectrumIsTheMeanOfTheChannelsInEachPoint) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  WavelengthTable cache;
  const ReadBack r = Read(Data(), "alun2", cache);
  // Ranges A, B and C of the three segments inside 0.5 to 2.6 micrometres.
  EXPECT_EQ(r.pointCount, 179 + 267 + 234);
  // Starts at 2 because each point is compared with the one before. Wavelengths must rise
  // strictly, also where one segment hands over to the next.
  for (int k = 2; k <= r.pointCount; ++k)
    EXPECT_GT(r.wavelength[k], r.wavelength[k - 1]) << "point " << k;
  // The label and comment default to the library's record and title.
  EXPECT_EQ(r.label, "splib07a 837      ");
  EXPECT_EQ(r.comment, "Alunite HS295.3B ASDFRa AREF");

  const auto values = LibraryValues(kLibrary / kAlunite);  // channel i at 0.350 + 0.001 i
  // A point of the disk and the library channels whose mean it must hold, both ends included.
  struct Point {
    float micrometres;
    int firstChannel;  // the library channels inside it, 0-based
    int lastChannel;
  };
  // 0.6272 (segment 1, 2.8 nm wide), 1.0010 (the first point of range B),
  // 2.5000 (the last point, half a point wide inside the data).
  const Point points[] = {{0.6272f, 276, 278}, {1.0010f, 650, 652}, {2.5000f, 2149, 2150}};
  for (const Point& p : points) {
    const int k = r.PointAt(p.micrometres);
    ASSERT_GT(k, 0) << p.micrometres;
    double sum = 0;
    for (int c = p.firstChannel; c <= p.lastChannel; ++c)
      sum += values[static_cast<std::size_t>(c)];
    // The divisor is the number of channels, both ends counted: 278 - 276 + 1 = 3, and 2150 - 2149
    // + 1 = 2 for the last point. The factor 100 turns the fraction into percent.
    EXPECT_NEAR(r.reflectance[k], sum / (p.lastChannel - p.firstChannel + 1) * 100.0, 0.00006)
        << p.micrometres;
  }
  // The overlaps are never kept: nothing between the end of range A and the
  // start of range B.
  EXPECT_EQ(r.wavelength[r.PointAt(0.9996f) + 1], 1.0010f);
}

TEST_F(MakeDiskRoundTrip, AnExistingDiskIsReplacedOnlyWhenAsked) {
  ASSERT_EQ(run_.status, 0) << run_.err;
  const std::vector<std::string> args = {"--catalog",      (dir_.Path() / "catalog.csv").string(),
                                         "--library",      kLibrary.string(),
                                         "--control-disk", Control().string(),
                                         "--data-disk",    Data().string()};
  // SetUp has already made both disks, so the same arguments now meet existing folders and must be
  // refused without --replace.
  const MakeDiskRun again = MakeDisk(args);
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;

  std::vector<std::string> replacing = args;
  replacing.push_back("--replace");
  const MakeDiskRun replaced = MakeDisk(replacing);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  // Neither the old disks nor a working folder may be left beside the new ones after a
  // replacement.
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"catalog.csv", "control", "data"}));

  // A folder that holds anything but disk files is never replaced.
  WriteText(Data() / "notes.txt", "mine");
  // The same --replace that worked a moment ago is now refused because of one foreign file; the
  // message must name that file, and it must still be there.
  const MakeDiskRun refused = MakeDisk(replacing);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("notes.txt"), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::exists(Data() / "notes.txt"));
}

// A refused table: the row and column it names, and what the message says.
struct Refusal {
  // Becomes part of the test's name, so it must be unique in the list and made of letters, digits
  // or underscores.
  const char* name;
  std::string table;
  std::string expected;  // all of it must appear in the one line
};

// Changes the first match only, in a copy of the text. A pattern that is not found is reported as
// a failure, because a case would otherwise run on the unchanged table. Patterns often carry the
// commas around a cell, or its neighbour, to hit the right one: ",CM9,1990-06-02," picks
// lab.sampleId among several cells that hold CM9.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each case spoils one thing in a table that is otherwise good, so the row and field in the
// message can only come from that change. Dropping a header column leaves the rows one cell too
// long, yet the header in row 1 must be named first.
std::vector<Refusal> Refusals() {
  // Some limits, worked out: KAOLINITE01 has 11 characters and CM9-123456789 has 13 bytes for a
  // field of 12; 40000 is over the 32767 of a 16-bit integer, and 1e39 over a float's largest
  // value, about 3.4e38. kaol1 clashes with KAOL1 because file names are compared without regard
  // to case. The open quote stands after the last line end, so it begins row 6.
  const std::string t = Table();
  return {
      {"MissingColumn", Replace(t, "xray.detectedMineral,spectrum.file,", "xray.detectedMineral,"),
       "row 1, field spectrum.file: the column is missing from the header"},
      {"BadNumber", Replace(t, ",47.1,", ",4x7,"),
       "row 2, field chemical.SiO2: '4x7' is not a number"},
      {"LessThanIsNoNumber", Replace(t, ",47.1,", ",less than 0.1,"), "row 2, field chemical.SiO2"},
      {"ElevenCharacterMeasurementId", Replace(t, ",KAOL1,", ",KAOLINITE01,"),
       "row 2, field lab.measurementId: 'KAOLINITE01' has 11 characters"},
      {"SeparatorInMeasurementId", Replace(t, ",KAOL1,", ",KA/L1,"),
       "row 2, field lab.measurementId"},
      {"DeviceNameAsMeasurementId", Replace(t, ",KAOL1,", ",prn,"),
       "row 2, field lab.measurementId: 'prn' is a device name"},
      {"MissingSpectrumFile", Replace(t, "Kaolinite_CM9_BECKb", "Kaolinite_CM0_BECKb"),
       "row 2, field spectrum.file: no such file"},
      {"QuoteAndCommaInText", Replace(t, ",white,", ",\"off \"\"white\"\", cream\","),
       "row 2, field sample.color: holds a double quote together with a comma"},
      {"LoneBackslash", Replace(t, ",white,", ",C:\\white,"),
       "row 2, field sample.color: a backslash at character 3 begins no escape"},
      {"EndOfFileByte", Replace(t, ",white,", ",wh\\x1Aite,"),
       "row 2, field sample.color: holds the byte 0x1A at byte 3"},
      {"RawControlByte", Replace(t, ",white,", ",wh\x1bite,"),
       "row 2, field sample.color: holds the control byte 0x1B at byte 3; text writes it as "
       "\\x1B"},
      {"NoShiftJisCode", Replace(t, ",New Mexico,", ",Nouveau-Mexique é,"),
       "row 2, field sample.prefecture: the character é has no Shift-JIS code"},
      {"FixedFieldTooLong", Replace(t, ",CM9,1990-06-02,", ",CM9-123456789,1990-06-02,"),
       "row 2, field lab.sampleId: is 13 bytes in Shift-JIS; the field holds 12"},
      {"IntegerOutOfRange", Replace(t, ",36,12.5,", ",40000,12.5,"),
       "row 2, field sample.latitudeDeg: 40000 is outside"},
      {"RealOutOfRange", Replace(t, ",13.8,", ",1e39,"),
       "row 2, field chemical.H2O+: 1e39 is beyond"},
      {"ContinuationRowDiffers",
       Replace(t, "CM9 kaolinite 123456,,,,,,,,,,,,,,,", "CM9 kaolinite 123456,,,,,,,,,,,,,X,,"),
       "row 3, field lab.measurementId: differs from row 2"},
      {"SameSpectrumFileTwice", Replace(t, ",alun2,", ",kaol1,"),
       "row 5, field lab.measurementId: 'kaol1' names the same spectrum file as row 2"},
      {"UnknownColumn", Replace(t, "sample.color", "sample.colour"),
       "row 1, field sample.colour: no such column"},
      {"UnclosedQuote", t + "\"open", "row 6"},
  };
}

class MakeDiskRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(MakeDiskRefuses, WithOneLineStatusTwoAndNoFolderLeft) {
  const Refusal& refusal = GetParam();
  test::TempDir dir;
  WriteText(dir.Path() / "catalog.csv", refusal.table);
  const MakeDiskRun run =
      MakeDisk({"--catalog", (dir.Path() / "catalog.csv").string(), "--library", kLibrary.string(),
                "--control-disk", (dir.Path() / "control").string(), "--data-disk",
                (dir.Path() / "data").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // Must come before the next check: for an empty string find gives npos and size() - 1 wraps
  // round to the same value, so the comparison would pass.
  ASSERT_FALSE(run.err.empty());
  // The first line end has to be the last character, which means exactly one line.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with the program's name.
  EXPECT_EQ(run.err.rfind("litvis make-disk: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(refusal.expected), std::string::npos) << run.err;
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"catalog.csv"})
      << "no disk, no half-made folder";
}

INSTANTIATE_TEST_SUITE_P(Tables, MakeDiskRefuses, ::testing::ValuesIn(Refusals()),
                         test::CaseName());

// Goes through RunLitvis, so the subcommand, its help text and the exit status are checked as a
// user meets them at the command line.
TEST(MakeDiskCommand, RunsFromTheProgramAndRefusesAMissingSpectrumWithStatusTwo) {
  const test::RunResult help = test::RunLitvis({"make-disk", "--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: litvis make-disk"), std::string::npos);

  test::TempDir dir;
  // Only the alunite's file name is changed. The kaolinite of row 2 is good, so the failure at row
  // 5 also shows that a good first entry leaves nothing behind.
  WriteText(dir.Path() / "catalog.csv", Replace(Table(), "Alunite_HS295.3B", "Alunite_HS999"));
  const test::RunResult run =
      test::RunLitvis({"make-disk", "--catalog", (dir.Path() / "catalog.csv").string(), "--library",
                       kLibrary.string(), "--control-disk", (dir.Path() / "control").string(),
                       "--data-disk", (dir.Path() / "data").string()},
                      "");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("row 5, field spectrum.file: no such file"), std::string::npos) << run.err;
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"catalog.csv"});
}

// Disk folders one inside the other are refused before anything is touched,
// however they are spelled, and old disks stay as they were.
struct Nesting {
  const char* name;
  // Both paths are joined to the test's folder, so X here is the X that the test fills.
  std::string control;
  std::string data;
};

class MakeDiskNesting : public ::testing::TestWithParam<Nesting> {};

TEST_P(MakeDiskNesting, IsRefusedAndTheOldDisksStay) {
  test::TempDir dir;
  WriteText(dir.Path() / "catalog.csv", Table());
  // X holds a control file and X/sub a spectrum, like disks made earlier. With --replace given,
  // their mere existence is no reason to refuse, so the message has to be the one about nesting.
  fs::create_directories(dir.Path() / "X" / "sub");
  WriteText(dir.Path() / "X" / "litvis.cnt", "old");
  WriteText(dir.Path() / "X" / "sub" / "old.ref", "old");
  const MakeDiskRun run =
      MakeDisk({"--catalog", (dir.Path() / "catalog.csv").string(), "--library", kLibrary.string(),
                "--control-disk", (dir.Path() / GetParam().control).string(), "--data-disk",
                (dir.Path() / GetParam().data).string(), "--replace"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("lies inside the disk folder"), std::string::npos) << run.err;
  // The three listings cover the whole tree: no new folder, and no old file moved or removed.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"X", "catalog.csv"}));
  EXPECT_EQ(Names(dir.Path() / "X"), (std::vector<std::string>{"litvis.cnt", "sub"}));
  EXPECT_EQ(Names(dir.Path() / "X" / "sub"), std::vector<std::string>{"old.ref"});
}

INSTANTIATE_TEST_SUITE_P(Spellings, MakeDiskNesting,
                         ::testing::Values(Nesting{"DataInsideControl", "X", "X/sub"},
                                           Nesting{"ControlInsideData", "X/sub", "X"},
                                           Nesting{"TrailingSlashes", "X/", "X/sub/"},
                                           Nesting{"DotDotSpelling", "X/sub/..", "X/./sub"},
                                           Nesting{"NotYetMadeInside", "X", "X/new/deeper"}),
                         test::CaseName());

TEST(MakeDiskFolders, TheReadmeExampleWorksInAnEmptyFolderAndTrailingSlashesToo) {
  test::TempDir dir;
  WriteText(dir.Path() / "my-catalog.csv", Table());
  // The disk folders are relative, end in a slash and share a parent, my-disks, that does not
  // exist yet; the run has to make it.
  const test::RunResult run =
      test::RunLitvis({"make-disk", "--catalog", "my-catalog.csv", "--library", kLibrary.string(),
                       "--control-disk", "my-disks/control/", "--data-disk", "my-disks/data/"},
                      "", dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Names(dir.Path() / "my-disks"), (std::vector<std::string>{"control", "data"}));
  EXPECT_EQ(Names(dir.Path() / "my-disks" / "control"), std::vector<std::string>{"litvis.cnt"});
}

// A small library of its own, with links and names that try to leave it.
class MakeDiskConfinement : public ::testing::Test {
 protected:
  // Builds a library that works, then adds the odd entries to it, so that a refusal comes from the
  // entry a case names and not from an incomplete library.
  void SetUp() override {
    library_ = dir_.Path() / "library";
    const fs::path chapter = library_ / kChapter;
    fs::create_directories(chapter);
    fs::copy_file(kLibrary / kKaolinite, library_ / kKaolinite);
    fs::copy_file(kLibrary / kAlunite, library_ / kAlunite);
    // Brings in the remaining files, such as the wavelength tables. The two spectra are there
    // already, and without skip_existing the copy would throw on meeting them.
    fs::copy(kLibrary / "ASCIIdata/ASCIIdata_splib07a", library_ / "ASCIIdata/ASCIIdata_splib07a",
             fs::copy_options::skip_existing | fs::copy_options::recursive);
    // Lies beside the library, not in it. Its text is a marker: if SECRET turns up in a message,
    // the file was read and quoted.
    WriteText(dir_.Path() / "secret.txt", "SECRET-LINE\n0.5\n");
    fs::create_symlink(dir_.Path() / "secret.txt", chapter / "link-out.txt");
    // Points at the test's own folder, the parent of the library, so folder-out/secret.txt reaches
    // the marker file through a path that looks as if it stayed inside.
    fs::create_directory_symlink(dir_.Path(), chapter / "folder-out");
    // Opening a FIFO for reading normally waits until someone writes to it, and nobody does here.
    // The kind of file has to be checked first, or the test would hang.
    mkfifo((chapter / "fifo.txt").c_str(), 0600);
    // Inside the library and readable, but no spectrum. The marker in its header shows whether the
    // error message repeats the file's content.
    WriteText(chapter / "not-usgs.txt", "SECRET-HEADER line of a file\n1\n");
  }
  // Writes the table and runs on this test's own library and not on the shared fixture; the caller
  // checks the status.
  MakeDiskRun Run(const std::string& table) {
    WriteText(dir_.Path() / "catalog.csv", table);
    return MakeDisk({"--catalog", (dir_.Path() / "catalog.csv").string(), "--library",
                     library_.string(), "--control-disk", (dir_.Path() / "control").string(),
                     "--data-disk", (dir_.Path() / "data").string()});
  }
  test::TempDir dir_;
  fs::path library_;
};

struct Escape {
  const char* name;
  std::string file;      // spectrum.file of the alunite row
  std::string expected;  // in the one error line
};

// Adds the parameter to the shared set-up by a second base class, so the plain TEST_F below can
// use MakeDiskConfinement without one.
class MakeDiskConfinementCases : public MakeDiskConfinement,
                                 public ::testing::WithParamInterface<Escape> {};

TEST_P(MakeDiskConfinementCases, ReadsNothingOutsideTheLibrary) {
  const Escape& c = GetParam();
  // The path stands in row 5 only, which is why that row must be named in every case.
  const MakeDiskRun run = Run(Replace(Table(), kAlunite, c.file));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("row 5, field spectrum.file: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
  // The message may name the path but not repeat a line of the file behind it.
  EXPECT_EQ(run.err.find("SECRET"), std::string::npos) << "quotes the file: " << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_FALSE(fs::exists(dir_.Path() / "control"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, MakeDiskConfinementCases,
    ::testing::Values(
        Escape{"AbsolutePath", "/etc/passwd", "is an absolute path"},
        Escape{"DotDotOut", "../../../../../../../../../../etc/passwd",
               "leads out of the --library folder"},
        Escape{"DotDotOutAndBackIn", "../library/" + kAlunite, "leads out of the --library folder"},
        Escape{"LinkToAFileOutside", std::string(kChapter) + "link-out.txt",
               "leads out of the --library folder"},
        Escape{"LinkToAFolderOutside", std::string(kChapter) + "folder-out/secret.txt",
               "leads out of the --library folder"},
        Escape{"FifoIsNoPlainFile", std::string(kChapter) + "fifo.txt", "is not a plain file"},
        Escape{"FolderIsNoPlainFile", std::string(kChapter), "is not a plain file"},
        Escape{"NoSpectrumNoQuote", std::string(kChapter) + "not-usgs.txt",
               "not a spectrum this tool reads"}),
    test::CaseName());

TEST_F(MakeDiskConfinement, ANulInACellIsNamedByRowAndColumn) {
  // The NUL is added as a string of length 1, since as a plain literal it would end the text. What
  // stands before it is a valid path, so code that stopped at the NUL would find the spectrum and
  // accept the row.
  const MakeDiskRun run = Run(Replace(Table(), kAlunite, kAlunite + std::string(1, '\0') + "x"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("row 5, field spectrum.file: holds the control byte 0x00"),
            std::string::npos)
      << run.err;
}

TEST(MakeDiskMessages, ControlBytesInNamesReachTheTerminalEscaped) {
  // The file name holds terminal sequences that set the window title and clear the screen. The
  // file does not exist, so the error message has to print that name.
  const MakeDiskRun run =
      MakeDisk({"--catalog", "/nonexistent/\x1b]0;title\x07\x1b[2J.csv", "--library",
                kLibrary.string(), "--control-disk", "c", "--data-disk", "d"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  // The doubled backslashes expect visible text, such as the four characters \x1b, in place of the
  // byte itself.
  EXPECT_NE(run.err.find("\\x1b]0;title\\x07\\x1b[2J.csv"), std::string::npos) << run.err;
}

TEST(MakeDiskGroups, AnEmptyGroupSampleIdTakesTheSamplesAndAnEmptyGroupStaysEmpty) {
  test::TempDir dir;
  WriteText(dir.Path() / "catalog.csv",
            "sample.sampleId,lab.measurementId,chemical.SiO2,xray.detectedMineral,spectrum.file\n"
            "NMNH106237-long,H1,,Halloysite," +
                kKaolinite + "\n");
  const MakeDiskRun run = MakeDisk(
      {"--catalog", (dir.Path() / "catalog.csv").string(), "--library", kLibrary.string(),
       "--control-disk", (dir.Path() / "c").string(), "--data-disk", (dir.Path() / "d").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  test::TestMachine machine;
  const Drive drive = DriveWithDisks(dir.Path() / "c");
  auto catalog = std::make_unique<Catalog>();
  std::int16_t current = 0, count = 0;
  LoadCatalog(machine.console, drive, *catalog, "b:litvis.cnt", kCatalogCapacity, current, count);
  ASSERT_EQ(count, 1);
  const CatalogEntry& e = catalog->entries[1];
  EXPECT_EQ(e.lab.sampleId.Str(), "NMNH106237-l");
  EXPECT_EQ(e.xray.sampleId.Str(), "NMNH106237-l");
  EXPECT_EQ(e.chemical.sampleId.Str(), "            ") << "no chemical field given";
  EXPECT_EQ(e.mineral.sampleId.Str(), "            ");
}

TEST(MakeDiskWarnings, NameWhatTheScreensCutButMakeTheDisks) {
  test::TempDir dir;
  // Five entries share one library file, which is allowed because their measurement IDs A1 to A5
  // differ. The lengths lie around the limits: IDs of 11 and 16 bytes against 10 and 14, and
  // comments of 45 and 44 characters against 44.
  WriteText(dir.Path() / "catalog.csv",
            "sample.sampleId,lab.measurementId,spectrum.file,spectrum.comment\n"
            "ABCDEFGHIJK,A1," +
                kKaolinite +
                ",short\n"
                "ABCDEFGHIJKLMN-1,A2," +
                kKaolinite +
                ",\n"
                "ABCDEFGHIJKLMN-2,A3," +
                kKaolinite +
                ",\n"
                "S4,A4," +
                kKaolinite + "," + std::string(45, 'c') +
                "\n"
                "S5,A5," +
                kKaolinite + "," + std::string(44, 'c') + "\n");
  const MakeDiskRun run = MakeDisk(
      {"--catalog", (dir.Path() / "catalog.csv").string(), "--library", kLibrary.string(),
       "--control-disk", (dir.Path() / "c").string(), "--data-disk", (dir.Path() / "d").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string source = (dir.Path() / "catalog.csv").string();
  const std::string w = "litvis make-disk: warning: " + source;
  // Compares the whole text, so the order counts and so does what is absent. Rows 3 and 4 agree in
  // their first 14 characters, and only the later one is told so. Row 2 shares 10 characters with
  // them, which brings no such warning, and row 6 with its comment of exactly 44 brings none at
  // all.
  EXPECT_EQ(run.err,
            w + " row 2: the sample ID has 11 bytes; the graph shows 10\n" + w +
                " row 3: the sample ID has 16 bytes; the list shows 14 and the graph 10\n" + w +
                " row 4: the sample ID has 16 bytes; the list shows 14 and the graph 10\n" + w +
                " row 4: the sample ID looks the same in the list as row 3's (the list shows 14 "
                "characters)\n" +
                w +
                " row 5: the comment has 45 bytes; the graph shows 44 before the absorption table "
                "covers it\n");
}

}  // namespace
}  // namespace litvis
