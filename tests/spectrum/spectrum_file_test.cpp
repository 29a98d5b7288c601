/*
 * Writes small spectrum and wavelength files to a temporary disk, reads them through ReadSpectrum
 * and checks which points are kept and with what values, label and comment. SpectrumDisk keeps the
 * outputs and the wavelength table between reads, so the files a read needs must be written before
 * it, and a later read can find the table of an earlier one. The failure cases and the last test
 * read fixture files instead, and the last test carries the result on through maximum, scale,
 * continuum and band detection.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/disks/open_disks.h"
#include "machine/run_time_error.h"
#include "spectrum/spectrum.h"
#include "support/case_name.h"
#include "support/test_support.h"

namespace litvis {
namespace {

// Both writers below pad with zeros up to this count, because the reader wants the full number of
// values: the SHORTVAL case, with 1000, ends in kInputPastEnd.
constexpr int kTablePoints = 1151;

// Without a precision, std::to_chars writes the shortest text that parses back to the same float,
// so 149.9f loses nothing on its way into the file and the tests can compare exactly. It writes no
// terminator, so the string is built up to the returned end.
std::string Number(float v) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

// A spectrum file: `values` for the first table points, 0 for the rest.
std::string SpectrumText(const std::string& nameField, const std::vector<float>& values,
                         const std::string& trailer = "LABEL             comment") {
  std::string text = "header line\r\n" + nameField + "\r\n";
  for (int k = 1; k <= kTablePoints; ++k) {
    const float v = k <= static_cast<int>(values.size()) ? values[k - 1] : 0.0f;
    text += Number(v);
    // Ten values to a line. Value 1151 stands alone on the last line, which must be closed too, or
    // the trailer would run on from it.
    text += (k % 10 == 0 || k == kTablePoints) ? "\r\n" : ",";
  }
  return text + trailer + "\r\n";
}

// A wavelength file: `units` (0.0001 micrometre) for the first table points,
// 0 for the rest, then the eight bounds.
std::string WavelengthText(const std::vector<int>& units, const std::array<int, 8>& bounds) {
  std::string text = "wavelengths\r\n";
  for (int k = 1; k <= kTablePoints; ++k) {
    text += std::to_string(k <= static_cast<int>(units.size()) ? units[k - 1] : 0);
    // Spaces separate the values here and commas in the spectrum file, so the reader meets both.
    text += (k % 10 == 0 || k == kTablePoints) ? "\r\n" : " ";
  }
  for (int j = 0; j < 8; ++j) text += std::to_string(bounds[j]) + (j == 7 ? "\r\n" : ",");
  return text;
}

// Stands in for the program's state around a read: the outputs and the cache live as long as the
// object, which lets a test read twice and see what the first read left behind.
class SpectrumDisk {
 public:
  SpectrumDisk() : drive_(DriveWithDisks(dir_.Path())) {}
  // Binary mode keeps the \r\n endings as given on every host. Writing a name again replaces the
  // old content, and the temporary stream closes at the end of the statement, so the bytes are in
  // the file before a following Read.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.Path() / name, std::ios::binary) << bytes;
  }
  // Reads measurement `id` with the caller's window, as the program does.
  void Read(const std::string& id, float minWavelength = 0.5f, float maxWavelength = 2.6f) {
    // Drive and extension are fixed, so id "s" means the file s.ref that the tests write.
    ReadSpectrum(drive_, "b:", ".ref", cache, id, wavelength, reflectance, pointCount,
                 minWavelength, maxWavelength, label, comment);
  }
  // Lists slots 1..pointCount in stored order, so the order of the ranges and points kept twice
  // show up in a comparison.
  std::vector<std::pair<float, float>> Kept() const {
    std::vector<std::pair<float, float>> kept;
    for (int k = 1; k <= pointCount; ++k) kept.emplace_back(wavelength[k], reflectance[k]);
    return kept;
  }

  WavelengthTable cache;
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  // No test expects -1, so a read that left the count unset would show.
  std::int16_t pointCount = -1;
  std::string label;
  std::string comment;

 private:
  // Must stay ahead of drive_: members are initialised in the order of declaration, and drive_ is
  // built from this directory's path.
  test::TempDir dir_;
  Drive drive_;
};

// Entry i of units and of values both describe table point i + 1. The expected pairs stand in the
// order of the slots, repeats included.
struct SelectionCase {
  const char* name;
  std::vector<int> units;
  std::vector<float> values;
  std::array<int, 8> bounds;
  std::vector<std::pair<float, float>> expected;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionTest : public testing::TestWithParam<SelectionCase> {};

// In OverlappingRangesKeepOwnValues, for example, A is 1..3, B is 1..2 and C is 2000..800, which
// is empty. Point 1 lies at 0 and falls outside the window, A keeps points 2 and 3, then B keeps
// point 2 again, so 1.1 appears twice.
TEST_P(SelectionTest, KeepsPointsOfRangesInsideWindow) {
  const SelectionCase& c = GetParam();
  SpectrumDisk disk;
  disk.Write("W", WavelengthText(c.units, c.bounds));
  disk.Write("s.ref", SpectrumText("W", c.values));
  disk.Read("s");
  // Exact equality works because 5001 / 10000 in single precision and the literal 0.5001f both
  // round to the same float.
  EXPECT_EQ(disk.Kept(), c.expected);
  // The file holds eight bounds; the ninth slot is the end of range C and must be 800 whatever the
  // file says.
  EXPECT_EQ(disk.cache.rangeBounds[9], 800);
  EXPECT_EQ(disk.wavelength[0], 0.0f);  // slot 0 is never written
}

// Bounds are {1..8}; only 2, 4, 6 and 8 select: A = 1..[2], B = [4]..[6],
// C = [8]..800. Table points left at 0 fall outside the window.
INSTANTIATE_TEST_SUITE_P(
    Spectrum, SelectionTest,
    testing::Values(SelectionCase{"WindowEndsAreDropped",
                                  {5000, 5001, 25999, 26000},
                                  {1, 2, 3, 4},
                                  {0, 4, 0, 9, 0, 0, 0, 2000},
                                  {{0.5001f, 2}, {2.5999f, 3}}},
                    SelectionCase{"ClippedTo0And150",
                                  {10000, 11000, 12000, 13000},
                                  {150.5f, -3, 149.9f, 150},
                                  {0, 4, 0, 9, 0, 0, 0, 2000},
                                  {{1.0f, 150}, {1.1f, 0}, {1.2f, 149.9f}, {1.3f, 150}}},
                    SelectionCase{"PointOutsideRangesDropped",
                                  {10000, 11000, 12000, 13000, 14000},
                                  {1, 2, 3, 4, 5},
                                  {0, 2, 0, 4, 0, 4, 0, 2000},
                                  {{1.0f, 1}, {1.1f, 2}, {1.3f, 4}}},
                    SelectionCase{"RangesAThenBThenC",
                                  {10000, 11000, 12000, 13000, 14000},
                                  {1, 2, 3, 4, 5},
                                  {0, 1, 0, 3, 0, 3, 0, 5},
                                  {{1.0f, 1}, {1.2f, 3}, {1.4f, 5}}},
                    SelectionCase{"DescendingRangeIsEmpty",
                                  {10000, 11000, 12000},
                                  {1, 2, 3},
                                  {0, 3, 0, 3, 0, 1, 0, 2000},
                                  {{1.0f, 1}, {1.1f, 2}, {1.2f, 3}}},
                    // Range B re-reads points that range A has already moved down; each
                    // kept point still carries the reflectance of its own table point.
                    SelectionCase{"OverlappingRangesKeepOwnValues",
                                  {0, 11000, 12000},
                                  {1, 2, 3},
                                  {0, 3, 0, 1, 0, 2, 0, 2000},
                                  {{1.1f, 2}, {1.2f, 3}, {1.1f, 2}}},
                    SelectionCase{"BoundsOutsideTableAreClamped",
                                  {10000, 11000, 12000},
                                  {1, 2, 3},
                                  {0, -5, 0, -32768, 0, 32767, 0, 32767},
                                  {{1.0f, 1}, {1.1f, 2}, {1.2f, 3}}}),
    test::CaseName());

struct CapCase {
  const char* name;
  std::array<int, 8> bounds;
  int tablePointAt501;  // the table point that fills slot 501
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class KeepCapTest : public testing::TestWithParam<CapCase> {};

// Whatever the bounds, no more than 800 points are kept, so the continuum
// arrays (slots 0..800) are never overrun.
TEST_P(KeepCapTest, KeepsAtMost800Points) {
  const CapCase& c = GetParam();
  std::vector<int> units;
  std::vector<float> values;
  for (int k = 1; k <= kTablePoints; ++k) {
    // Wavelengths run from 1.0001 to 1.1151, all inside the window, and values stay below 100,
    // where nothing is clipped. So the ranges and the cap alone decide what is kept, and the
    // wavelength tells which table point fills a slot.
    units.push_back(10000 + k);
    values.push_back(static_cast<float>(k % 100));
  }
  SpectrumDisk disk;
  disk.Write("W", WavelengthText(units, c.bounds));
  disk.Write("s.ref", SpectrumText("W", values));
  disk.Read("s");
  ASSERT_EQ(disk.pointCount, 800);
  // With overlapping ranges, A puts points 1..500 into slots 1..500 and B starts at point 400,
  // which lands in slot 501. A and B together would give 500 + 501 = 1001 points, so the cap takes
  // effect inside B.
  EXPECT_EQ(disk.wavelength[501], static_cast<float>(10000 + c.tablePointAt501) / 10000.0f);
  EXPECT_EQ(disk.reflectance[501], static_cast<float>(c.tablePointAt501 % 100));
  // Slots above the kept points hold the values as read.
  EXPECT_EQ(disk.reflectance[1151], static_cast<float>(1151 % 100));
}

INSTANTIATE_TEST_SUITE_P(
    Spectrum, KeepCapTest,
    testing::Values(CapCase{"RangeAOverWholeTable", {0, 32767, 0, 0, 0, 0, 0, 0}, 501},
                    CapCase{"OverlapPastEightHundred", {0, 500, 0, 400, 0, 900, 0, 1}, 400}),
    test::CaseName());

// The label takes up to 18 characters of the trailer, the comment up to 60 after them, and the
// rest is dropped: of 100 characters the last 22 are lost.
struct TrailerCase {
  int length;
  std::size_t labelLength;
  std::size_t commentLength;
};

class TrailerTest : public testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerTest, SplitsLabelAndComment) {
  const TrailerCase& c = GetParam();
  std::string trailer;
  // Neighbouring characters differ, so a split one place off gives a different text.
  for (int i = 0; i < c.length; ++i) trailer += static_cast<char>('A' + i % 26);
  SpectrumDisk disk;
  disk.Write("W", WavelengthText({10000}, {0, 1, 0, 9, 0, 0, 0, 2000}));
  disk.Write("s.ref", SpectrumText("W", {50}, trailer));
  disk.Read("s");
  EXPECT_EQ(disk.label, trailer.substr(0, c.labelLength));
  EXPECT_EQ(disk.comment.size(), c.commentLength);
  // For trailers shorter than 18 characters, substr(18, ...) would throw std::out_of_range.
  if (c.commentLength > 0) {
    EXPECT_EQ(disk.comment, trailer.substr(18, c.commentLength));
  }
}

INSTANTIATE_TEST_SUITE_P(Spectrum, TrailerTest,
                         testing::Values(TrailerCase{0, 0, 0}, TrailerCase{10, 10, 0},
                                         TrailerCase{18, 18, 0}, TrailerCase{19, 18, 1},
                                         TrailerCase{78, 18, 60}, TrailerCase{100, 18, 60}),
                         [](const testing::TestParamInfo<TrailerCase>& info) {
                           return "Length" + std::to_string(info.param.length);
                         });

// A read that keeps no point still succeeds and still leaves the file's values in reflectance. The
// raw 200 is not cut to 150, and as it lies above 60 the scale becomes 1.
TEST(SpectrumFileTest, EmptyNameOnFirstReadLoadsNoTable) {
  SpectrumDisk disk;  // no wavelength file on the disk at all
  disk.Write("s.ref", SpectrumText("", {200, 40, 30}));
  disk.Read("s");
  EXPECT_EQ(disk.pointCount, 0);
  EXPECT_FALSE(disk.cache.loaded);
  // Slot 1 keeps the raw first value, unclipped, and it decides the scale.
  EXPECT_EQ(disk.reflectance[1], 200.0f);
  float maxReflectance = 0;
  std::int16_t verticalScale = 0;
  FindMaximum(disk.reflectance, disk.pointCount, maxReflectance);
  ChooseVerticalScale(maxReflectance, verticalScale);
  EXPECT_EQ(maxReflectance, 200.0f);
  EXPECT_EQ(verticalScale, 1);
}

TEST(SpectrumFileTest, QuotedNameIsAccepted) {
  SpectrumDisk disk;
  disk.Write("W", WavelengthText({10000}, {0, 1, 0, 9, 0, 0, 0, 2000}));
  disk.Write("s.ref", SpectrumText("\"W\"", {50}));
  disk.Read("s");
  // The quotes are not part of the name: the table is found as W and cached under that bare name.
  EXPECT_EQ(disk.cache.name, "W");
  EXPECT_EQ(disk.Kept(), (std::vector<std::pair<float, float>>{{1.0f, 50}}));
}

// The table is loaded only when a spectrum names another file than the last
// one. A rewritten file on the disk shows whether it was read again.
struct LoadCase {
  const char* name;
  std::vector<std::string> tables;  // the table each read names, in turn
  std::vector<bool> expectLoad;     // whether that read loads its table
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class TableCacheTest : public testing::TestWithParam<LoadCase> {};

TEST_P(TableCacheTest, LoadsOnlyWhenNameChanges) {
  const LoadCase& c = GetParam();
  SpectrumDisk disk;
  const std::array<int, 8> bounds{0, 1, 0, 9, 0, 0, 0, 2000};
  int version = 0;
  // Moves the wavelength in all three tables by 0.0001 before a read, so a table kept from earlier
  // gives itself away. In WWV the second read finds 10002 in the file but still yields 1.0001,
  // which counts as not loaded; the third takes 2.0003 from V.
  auto writeTables = [&] {
    ++version;
    disk.Write("W", WavelengthText({10000 + version}, bounds));
    disk.Write("V", WavelengthText({20000 + version}, bounds));
    disk.Write("w", WavelengthText({15000 + version}, bounds));
  };
  for (std::size_t n = 0; n < c.tables.size(); ++n) {
    writeTables();
    const std::string& table = c.tables[n];
    disk.Write("s.ref", SpectrumText(table, {50}));
    disk.Read("s");
    const int base = table == "W" ? 10000 : table == "V" ? 20000 : 15000;
    // The one point lies inside the window in all tables and versions, so slot 1 is filled whether
    // the table was loaded or reused.
    ASSERT_EQ(disk.pointCount, 1);
    const bool loaded = disk.wavelength[1] == static_cast<float>(base + version) / 10000.0f;
    EXPECT_EQ(loaded, c.expectLoad[n]) << "read " << n + 1;
    EXPECT_EQ(disk.cache.name, table);
  }
}

// The cache holds one table at a time: in WVW the second W is loaded again because V has replaced
// the first.
INSTANTIATE_TEST_SUITE_P(
    Spectrum, TableCacheTest,
    testing::Values(LoadCase{"WWV", {"W", "W", "V"}, {true, false, true}},
                    LoadCase{"WVW", {"W", "V", "W"}, {true, true, true}},
                    // The key is the exact name, even where the
                    // disk would find the same file either way.
                    LoadCase{"LetterCaseCounts", {"W", "w", "w"}, {true, true, false}}),
    test::CaseName());

struct FailureCase {
  const char* measurementId;
  ErrorKind kind;
  const char* file;  // the file the report names
};

// The reported place is the file being read when the error arose. For a spectrum that is drive, id
// and extension; for a table it is the drive and the table's own name, with no .ref added.
class SpectrumFileFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(SpectrumFileFailureTest, StopsWithReport) {
  const FailureCase& c = GetParam();
  const Drive drive = DriveWithDisks(test::Fixture("spectrum/disk"));
  // A new cache for each case makes NOWAVE and SHORTWL load their table, which is where their
  // errors arise.
  WavelengthTable cache;
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::int16_t pointCount = 0;
  std::string label;
  std::string comment;
  try {
    ReadSpectrum(drive, "b:", ".ref", cache, c.measurementId, wavelength, reflectance, pointCount,
                 0.5f, 2.6f, label, comment);
    FAIL() << "no error raised";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Kind(), c.kind);
    EXPECT_EQ(e.Where(), c.file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spectrum, SpectrumFileFailureTest,
    testing::Values(
        FailureCase{"ABSENT", ErrorKind::kFileNotFound, "b:ABSENT.ref"},   // no spectrum file
        FailureCase{"NOWAVE", ErrorKind::kFileNotFound, "b:MISSING.WAV"},  // names a missing table
        FailureCase{"SHORTVAL", ErrorKind::kInputPastEnd, "b:SHORTVAL.ref"},  // 1000 values
        FailureCase{"NOTRAIL", ErrorKind::kInputPastEnd, "b:NOTRAIL.ref"},    // no trailer line
        FailureCase{"SHORTWL", ErrorKind::kInputPastEnd, "b:SHORT.WAV"}),     // table with 7 bounds
    [](const testing::TestParamInfo<FailureCase>& info) {
      return std::string(info.param.measurementId);
    });

// The whole chain on a fixture spectrum with one band at 1.55 micrometres.
TEST(SpectrumFileTest, FixtureSpectrumGivesItsBand) {
  const Drive drive = DriveWithDisks(test::Fixture("spectrum/disk"));
  WavelengthTable cache;
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::int16_t pointCount = 0;
  std::string label;
  std::string comment;
  ReadSpectrum(drive, "b:", ".ref", cache, "band", wavelength, reflectance, pointCount, 0.5f, 2.6f,
               label, comment);
  // Ranges 1..300, 320..600 and 620..800; point 80 lies on 0.5 exactly.
  EXPECT_EQ(pointCount, 220 + 281 + 181);
  // Slot 1 holds table point 81. Point 80 sits on the window's lower end, which is excluded, so
  // the first range keeps 300 - 80 = 220 points.
  EXPECT_EQ(wavelength[1], 0.5025f);
  EXPECT_EQ(wavelength[pointCount], 2.3f);
  // The trailing space is the label's 18th character; the label is not trimmed.
  EXPECT_EQ(label, "BAND-1 LABEL 0001 ");
  EXPECT_EQ(comment, "one band at 1.55 um, fixture for the reader");

  float maxReflectance = 0;
  std::int16_t verticalScale = 0;
  FindMaximum(reflectance, pointCount, maxReflectance);
  ChooseVerticalScale(maxReflectance, verticalScale);
  EXPECT_EQ(maxReflectance, 56.985f);
  EXPECT_EQ(verticalScale, 2);

  HullArray hull{};
  HullArray continuumRemoved{};
  // Must run before the detection, which takes both arrays as input.
  ComputeContinuum(wavelength, reflectance, hull, continuumRemoved, pointCount);
  AbsorptionList absorptionIndex{};
  std::int16_t absorptionCount = 0;
  DetectAbsorptions(hull, continuumRemoved, reflectance, pointCount, absorptionIndex,
                    absorptionCount);
  ASSERT_EQ(absorptionCount, 1);
  // The list starts at slot 1, and its entries are slots of the kept points, not table points, so
  // they index wavelength and continuumRemoved directly.
  EXPECT_EQ(wavelength[absorptionIndex[1]], 1.55f);
  // A value under 70 means the band is more than 30 percent deep against the continuum.
  EXPECT_LT(continuumRemoved[absorptionIndex[1]], 70.0f);
}

}  // namespace
}  // namespace litvis
