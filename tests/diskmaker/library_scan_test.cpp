// A real library folder read the one way every command reads it: a fixture
// of files copied from the USGS library as users hold it (a few chapters,
// the tables beside them, sample pages, a sensor-convolved copy) whose odd
// files are the library's own: a tiny negative reflectance, '#' and '%' in
// names, a Nicolet spectrum from 1.12 um with its grade in capitals, a page
// in Windows-1252, a spectrum without a page.

#include "diskmaker/sources/library_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "diskmaker/sources/source_error.h"
#include "library/read_folder.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

using test::ReadBytes;
using test::WriteFile;

const fs::path kLibrary = test::Fixture("usgs_library");
// References are spelled from the library's root with forward slashes. The trailing slash lets
// file names be appended directly, and the same text can be joined to kLibrary to reach the file
// on disk.
const std::string kChapters = "ASCIIdata/ASCIIdata_splib07a/";
const std::string kKaolinite = kChapters + "ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt";
const std::string kTopaz = kChapters + "ChapterM_Minerals/splib07a_Topaz_Glen_Cove_#6_BECKb_AREF.txt";
const std::string kArsenopyrite =
    kChapters + "ChapterM_Minerals/splib07a_Arsenopyrite_HS262.3B_BECKc_AREF.txt";
const std::string kOil =
    kChapters + "ChapterA_ArtificialMaterials/splib07a_Oil92_Water08_DWH10-3_0.05mm_ASDHRa_AREF.txt";
// The one fixture spectrum whose name ends in RREF, not AREF, and the one without a sample page,
// so its record has to come from its own name and header.
const std::string kBasalt =
    kChapters + "ChapterO_OrganicCompounds/splib07a_BHVO-2F+4%_1-Decene_87K_NIC4AA_RREF.txt";

// Every spectrum of the fixture read once, by reference.
const std::map<std::string, LibrarySpectrum>& Read() {
  // A function-local static is filled on the first call and then shared, so the many record cases
  // below do not read the fixture again. Callers get a const reference and cannot disturb each
  // other.
  static const std::map<std::string, LibrarySpectrum> spectra = [] {
    std::map<std::string, LibrarySpectrum> read;
    LibraryScan scan(kLibrary.string());
    // The key is copied before the spectrum is moved: std::move is only a cast, and the move
    // itself happens in the assignment, after read[...] has used the reference.
    const std::vector<Refusal> refused = scan.ForEach(
        [&](LibrarySpectrum&& spectrum) { read[spectrum.reference] = std::move(spectrum); });
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(refused.empty()) << refused.front().why;
    return read;
  }();
  return spectra;
}

TEST(LibraryScan, ListsTheMeasuredSpectraAndSaysWhatItPassedOver) {
  LibraryScan scan(kLibrary.string());
  // The folder given is already the root, so nothing lies between the two and under is empty.
  EXPECT_EQ(scan.Root().under, "");
  // The order is that of the full reference, so chapter A comes before M and M before O, whatever
  // order the file system lists them in.
  EXPECT_EQ(scan.Entries(),
            (std::vector<std::string>{kOil, kArsenopyrite, kKaolinite, kTopaz, kBasalt}));
  EXPECT_TRUE(scan.Unlisted().empty());
  // The parts must add up to the total: 5 + 1 + 4 + 1 = 11. Files in no category would show up in
  // Unlisted or in this sum.
  EXPECT_EQ(scan.PassedOverLine(),
            "passed over 11 files: 5 USGS wavelength and bandpass tables, 1 sensor-convolved "
            "copy (ASCIIdata_splib07b_rs*), 4 sample pages (HTMLmetadata), 1 file of no spectrum "
            "format");
}

TEST(LibraryScan, AChapterFolderIsReadFromTheLibrarysRoot) {
  LibraryScan scan((kLibrary / "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals").string());
  // Compares the folders themselves, not their spelling, so a differently written path to the same
  // root still passes.
  EXPECT_TRUE(fs::equivalent(scan.Root().root, kLibrary));
  EXPECT_EQ(scan.Root().under, "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals");
  EXPECT_EQ(scan.Entries(), (std::vector<std::string>{kArsenopyrite, kKaolinite, kTopaz}))
      << "named from the root, as the whole library names them";
  // Only files inside the given folder are reported. The tables and pages above it are used but
  // not counted as passed over.
  EXPECT_EQ(scan.PassedOverLine(), "");
  // The entry is read by its reference from the root although the scan was opened on a chapter;
  // the chapter's own path must not be put in front of it again.
  const LibrarySpectrum kaolinite = scan.Read(kKaolinite);
  EXPECT_EQ(kaolinite.wavelengths.size(), 480u) << "the Beckman table one folder up";
  EXPECT_EQ(RecordText(kaolinite.record, "formula"), "Al2Si2O5(OH)4") << "the page two folders up";
  // Opening the library at a chapter or at its root must give the same record, field for field.
  EXPECT_EQ(kaolinite.record, Read().at(kKaolinite).record);
}

struct RecordCase {
  // Points at one of the reference constants above, which live as long as the program, so the
  // parameter stays valid whenever the case runs.
  const std::string* reference;
  const char* key;
  std::string expected;  // "" for a key the record must not have
};

// One test per field, so a wrong field fails under its own name and does not hide the others.
class LibraryRecordOf : public ::testing::TestWithParam<RecordCase> {};

TEST_P(LibraryRecordOf, IsWhatTheSpectrumAndItsPageSay) {
  const RecordCase& c = GetParam();
  // at() throws when the spectrum was not read, which fails the case instead of quietly adding an
  // empty record.
  const LibraryRecord& record = Read().at(*c.reference).record;
  // RecordText gives empty text for a key the record lacks, so an expected "" passes for a missing
  // key and for an empty value alike.
  EXPECT_EQ(RecordText(record, c.key), c.expected) << c.key << " of " << *c.reference;
}

// Several fields are derived from the file name. AREF becomes absolute reflectance and RREF
// relative reflectance; BECKb gives Beckman, ASDHRa gives ASD HR and NIC4AA gives Nicolet.
// Formula, locality and the like need the sample page, so for the basalt, which has none, page and
// formula are expected empty while its name still supplies mineral and instrument.
INSTANTIATE_TEST_SUITE_P(
    Fixture, LibraryRecordOf,
    ::testing::Values(
        RecordCase{&kKaolinite, "reference", kKaolinite},
        RecordCase{&kKaolinite, "sample_id", "CM9"},
        RecordCase{&kKaolinite, "sample_name", "Kaolinite CM9"},
        RecordCase{&kKaolinite, "sample_ids", "CM9 (also known as API9)"},
        RecordCase{&kKaolinite, "mineral", "Kaolinite"},
        RecordCase{&kKaolinite, "group", "Kaolinite-Serpentine group"},
        RecordCase{&kKaolinite, "detected_minerals", "Kaolinite"},
        RecordCase{&kKaolinite, "formula", "Al2Si2O5(OH)4"},
        RecordCase{&kKaolinite, "class", "Phyllosilicate"},
        RecordCase{&kKaolinite, "type", "mineral"},
        RecordCase{&kKaolinite, "locality", "Mesa Alta, New Mexico"},
        RecordCase{&kKaolinite, "donor", "Clay Mineral Standard from Wards Natural Science Inc."},
        RecordCase{&kKaolinite, "xray_remark",
                   "Analysis by Norma Vergo indicates the sample is well ordered kaolinite. The "
                   "less than 2\xC2\xB5m cut is kaolinite + small amount of quartz."},
        RecordCase{&kKaolinite, "sio2", "47.1"},
        RecordCase{&kKaolinite, "feo", ""},
        RecordCase{&kKaolinite, "chemical_equipment", "XRF"},
        RecordCase{&kKaolinite, "lab_measurement_id", "U7A05976"},
        RecordCase{&kKaolinite, "lab_equipment", "Beckman"},
        RecordCase{&kKaolinite, "lab_reference", "splib07a Record=5976"},
        RecordCase{&kKaolinite, "lab_parameter", "absolute reflectance"},
        RecordCase{&kKaolinite, "instrument", "BECKb"},
        RecordCase{&kKaolinite, "record", "5976"},
        RecordCase{&kKaolinite, "chapter", "ChapterM_Minerals"},
        RecordCase{&kKaolinite, "page", "HTMLmetadata/Kaolinite_CM9_BECKb_AREF.html"},
        RecordCase{&kTopaz, "reference", kTopaz},
        RecordCase{&kTopaz, "sample_id", "Glen_Cove_#6"},
        RecordCase{&kTopaz, "mineral", "Topaz"},
        RecordCase{&kTopaz, "formula", "Al2SiO4(F,OH)2"},
        RecordCase{&kTopaz, "page", "HTMLmetadata/Topaz_Glen_Cove_#6_BECKb_AREF.html"},
        RecordCase{&kArsenopyrite, "sample_id", "HS262.3B"},
        RecordCase{&kArsenopyrite, "sample_ids", "HS262.1B, HS262.2B, HS262.3B, HS262.4B"},
        RecordCase{&kArsenopyrite, "lab_equipment", "Beckman"},
        RecordCase{&kOil, "type", "man made"},
        RecordCase{&kOil, "class", "weathered oil"},
        RecordCase{&kOil, "material", "Weathered oil from the Deepwater Horizon spill"},
        RecordCase{&kOil, "mineral", "Oil92"},
        RecordCase{&kOil, "coordinates", "28deg 53' 57.0\" N, 89deg 05' 50.7\" W (WGS-84)"},
        RecordCase{&kOil, "lab_equipment", "ASD HR"},
        RecordCase{&kBasalt, "sample_name", "BHVO-2F+4% 1-Decene 87K"},
        RecordCase{&kBasalt, "mineral", "BHVO-2F+4%"},
        RecordCase{&kBasalt, "instrument", "NIC4AA"},
        RecordCase{&kBasalt, "lab_equipment", "Nicolet"},
        RecordCase{&kBasalt, "lab_parameter", "relative reflectance"},
        RecordCase{&kBasalt, "page", ""},
        RecordCase{&kBasalt, "formula", ""}),
    [](const auto& info) {
      // Skips the nine characters of "splib07a_" and keeps the next eight, so the kaolinite's
      // sample_id case becomes Kaolinit_sample_id_1. Every stem must be at least nine characters
      // long, or substr throws.
      std::string name = std::string(fs::path(*info.param.reference).stem()).substr(9, 8) + "_" +
                         info.param.key;
      // Test names allow only letters, digits and underscores, so BHVO-2F+ turns into BHVO_2F_.
      // The cast to unsigned char is needed because isalnum is undefined for negative values.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      // The index keeps names unique even when two cases share the same eight letters and key.
      return name + "_" + std::to_string(info.index);
    });

// The other formats' records, from their headers and names.
TEST(LibraryScan, OtherFormatsGiveTheRecordTheirHeadersAndNamesHold) {
  // Only the records are kept, by reference; the wavelengths and values are dropped with each
  // spectrum.
  std::map<std::string, LibraryRecord> records;
  LibraryScan scan(test::Fixture("sources").string());
  const std::vector<Refusal> refused = scan.ForEach(
      [&](LibrarySpectrum&& spectrum) { records[spectrum.reference] = spectrum.record; });
  ASSERT_TRUE(refused.empty()) << refused.front().why;
  // The whole list is compared, so the order of the keys counts and an extra key fails as surely
  // as a missing one.
  const std::vector<std::pair<std::string, std::string>> ecostress = {
      {"reference", "ecostress/mineral.silicate.kaolinite.cm9.txt"},
      {"sample_id", "CM9"},
      {"sample_name", "Kaolinite"},
      {"type", "mineral"},
      {"mineral", "Kaolinite"},
      {"detected_minerals", "Kaolinite"},
      {"class", "Silicate"},
      {"subclass", "Phyllosilicate"},
      {"particle_size", "Unknown"},
      {"owner", "fixture"},
      {"origin", "USGS splib07a, rewritten for a test"},
      {"description", "Kaolinite CM9, well ordered, from Mesa Alta"},
      {"lab_parameter", "Directional (10 Degree) Hemispherical Reflectance"},
  };
  EXPECT_EQ(records.at("ecostress/mineral.silicate.kaolinite.cm9.txt"), ecostress);
  // The part after the hash counts spectra from 1. The record's mineral is the first word of the
  // spectrum name, Kaolinite out of Kaolinite CM9.
  const std::vector<std::pair<std::string, std::string>> envi = {{"reference", "envi/beckman_le.sli#1"},
                                                  {"sample_id", "Kaolinite CM9"},
                                                  {"sample_name", "Kaolinite CM9"},
                                                  {"mineral", "Kaolinite"}};
  EXPECT_EQ(records.at("envi/beckman_le.sli#1"), envi);
  // With no header beyond its columns, a CSV file is described by its name: the stem serves as
  // sample id and name, and the part before the underscore as mineral.
  const std::vector<std::pair<std::string, std::string>> csv = {{"reference", "csv/kaolinite_beckman.csv"},
                                                 {"sample_id", "kaolinite_beckman"},
                                                 {"sample_name", "kaolinite_beckman"},
                                                 {"mineral", "kaolinite"}};
  EXPECT_EQ(records.at("csv/kaolinite_beckman.csv"), csv);
}

TEST(LibraryScan, AWindows1252PageReadsAsUtf8) {
  const std::string_view description = RecordText(Read().at(kArsenopyrite).record, "description");
  // The micro sign is the single byte B5 in Windows-1252 and the pair C2 B5 in UTF-8, so a page
  // passed through unconverted would not match.
  EXPECT_NE(description.find("74-250\xC2\xB5m sieve"), std::string::npos) << description;
}

TEST(LibraryScan, KeepsEachSpectrumWhole) {
  const LibrarySpectrum& oil = Read().at(kOil);
  // Stops the test on a wrong size, because values[5] below would otherwise read past the end of a
  // short list.
  ASSERT_EQ(oil.values.size(), 2151u);
  EXPECT_EQ(oil.wavelengths.size(), 2151u);
  EXPECT_EQ(oil.fwhm.size(), 2151u) << "the ASD HR bandpass table";
  // Being negative is not enough to mark a channel as deleted; that takes a value below
  // kDeletedBelow, as in the kaolinite further down.
  EXPECT_DOUBLE_EQ(oil.values[5], -2.0736252e-06) << "a tiny negative value is data";
  EXPECT_NEAR(oil.wavelengths.front(), 0.35, 1e-7) << "below the viewer's window, kept";

  const LibrarySpectrum& basalt = Read().at(kBasalt);
  // No channel count is fixed here, only that each value has its wavelength.
  ASSERT_EQ(basalt.wavelengths.size(), basalt.values.size());
  EXPECT_NEAR(basalt.wavelengths.front(), 1.1225606, 1e-9);
  // The range runs from about 1.12 to beyond 200 micrometres, and the far end must not be cut off
  // either.
  EXPECT_GT(basalt.wavelengths.back(), 200.0);
  // A missing bandpass table leaves fwhm empty and does not refuse the spectrum.
  EXPECT_TRUE(basalt.fwhm.empty()) << "the fixture has no Nicolet bandpass table";

  const LibrarySpectrum& kaolinite = Read().at(kKaolinite);
  // The marker for a missing value is passed on as it stands. Dropping such channels would shorten
  // the list and shift the later values against their wavelengths.
  EXPECT_LT(kaolinite.values.front(), kDeletedBelow) << "a channel without a value stays one";
  EXPECT_EQ(kaolinite.fwhm.size(), 480u);
}

// Folders whose names alone say where their library begins.
struct RootCase {
  // Used as the test's name; given, root and under are the path opened, the root expected and the
  // rest of the path between them.
  const char* name;
  const char* given;
  const char* root;
  const char* under;
};

class LibraryRootOf : public ::testing::TestWithParam<RootCase> {};

TEST_P(LibraryRootOf, IsFoundFromTheNamesAboveIt) {
  test::TempDir dir;
  // All the layouts exist side by side for each case, and the folders are empty, so nothing but
  // names can decide where the root is.
  for (const char* folder :
       {"lib/ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals", "lib/ASCIIdata/ASCIIdata_splib07b_rsASTER",
        "lib/HTMLmetadata", "lib/notes", "only/ASCIIdata_splib07a/ChapterS_SoilsAndMixtures",
        "plain/spectra", "fake/ASCIIdata/other"})
    fs::create_directories(dir.Path() / folder);
  const RootCase& c = GetParam();
  const LibraryRoot found = FindLibraryRoot((dir.Path() / c.given).string());
  // Comparing the folders and not their text lets a case end its path in a slash, as AChapter
  // does.
  EXPECT_TRUE(fs::equivalent(found.root, dir.Path() / c.root)) << found.root;
  // This one is compared as text, so it must come without a trailing slash even when the given
  // path has one.
  EXPECT_EQ(found.under, c.under);
}

// The ASCIIdata folder counts as part of a library only when it holds the library's own folders:
// under lib the root is one level above it, while under fake the given folder is its own root.
// Without an ASCIIdata folder, as in only, the root is ASCIIdata_splib07a itself. A folder beside
// the data, such as lib/notes, is not drawn into the library.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LibraryRootOf,
    ::testing::Values(
        RootCase{"TheRootItself", "lib", "lib", ""},
        RootCase{"ItsAsciiFolder", "lib/ASCIIdata", "lib", "ASCIIdata"},
        RootCase{"AChapter", "lib/ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals/", "lib",
                 "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals"},
        RootCase{"TheSensorCopies", "lib/ASCIIdata/ASCIIdata_splib07b_rsASTER", "lib",
                 "ASCIIdata/ASCIIdata_splib07b_rsASTER"},
        RootCase{"ThePages", "lib/HTMLmetadata", "lib", "HTMLmetadata"},
        RootCase{"AFolderBesideTheLibraryIsItsOwn", "lib/notes", "lib/notes", ""},
        RootCase{"OnlyTheAsciiData", "only/ASCIIdata_splib07a/ChapterS_SoilsAndMixtures",
                 "only/ASCIIdata_splib07a", "ChapterS_SoilsAndMixtures"},
        RootCase{"AnyOtherFolder", "plain/spectra", "plain/spectra", ""},
        RootCase{"AnAsciiFolderWithoutTheLibrary", "fake/ASCIIdata/other", "fake/ASCIIdata/other",
                 ""}),
    test::CaseName());

// The library's odd files beside files no reader takes: each one that
// cannot be read is refused alone, in one line naming it.
TEST(LibraryScan, RefusesABadFileAloneAndReadsEveryOther) {
  test::TempDir dir;
  const fs::path library = dir.Path() / "lib";
  const fs::path chapter = library / "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals";
  // The spectra hold values only, so without the wavelength table even the good ones could not be
  // read. Both tables are copied to the place where the fixture has them.
  for (const char* table : {"splib07a_Wavelengths_BECK_Beckman_0.2-3.0_microns.txt",
                            "splib07a_Bandpass_(FWHM)_BECK_Beckman_in_microns.txt"})
    WriteFile(library / kChapters / table, ReadBytes(kLibrary / kChapters / table));
  const std::string kaolinite = ReadBytes(kLibrary / kKaolinite);
  // Names with blanks, brackets and non-ASCII; one sample twice.
  WriteFile(chapter / "splib07a_Kaolinite CM9 (copy) \xC3\xA9_BECKb_AREF.txt", kaolinite);
  // Same bytes as the copy above under the usual name: equal content or an equal sample is no
  // reason to drop either file.
  WriteFile(chapter / "splib07a_Kaolinite_CM9_BECKb_AREF.txt", kaolinite);
  WriteFile(chapter / "splib07a_Broken_X1_BECKb_AREF.txt",
            " splib07a Record=1: Broken X1   BECKb AREF\n 0.5\n n/a\n");
  // Every line is well formed, but there is one value where the Beckman table has 480 channels.
  WriteFile(chapter / "splib07a_Short_X2_BECKb_AREF.txt",
            " splib07a Record=2: Short X2   BECKb AREF\n 0.5\n");
  // The spectra file is refused because of its header, which gives only samples and lines, so the
  // reason has to name lib.hdr while the refusal itself is filed under lib.sli.
  WriteFile(chapter / "lib.sli", std::string(8, '\0'));
  WriteFile(chapter / "lib.hdr", "ENVI\nsamples = 1\nlines = 2\n");
  WriteFile(chapter / "README.txt", "notes\n");

  // Opened one level below the root, so the references checked below must still begin with
  // ASCIIdata.
  LibraryScan scan((library / "ASCIIdata").string());
  std::vector<std::string> read;
  const std::vector<Refusal> refused =
      scan.ForEach([&](LibrarySpectrum&& spectrum) { read.push_back(spectrum.reference); });
  const std::string at = kChapters + "ChapterM_Minerals/";
  // Order is by byte: the blank after Kaolinite sorts before the underscore, so the copy comes
  // first.
  EXPECT_EQ(read, (std::vector<std::string>{at + "splib07a_Kaolinite CM9 (copy) \xC3\xA9_BECKb_AREF.txt",
                                            at + "splib07a_Kaolinite_CM9_BECKb_AREF.txt"}));
  // Guards the indexed checks that follow. Refusals arrive in file order, lib.sli before the
  // splib07a names.
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_EQ(refused[0].reference, at + "lib.sli");
  EXPECT_NE(refused[0].why.find("lib.hdr"), std::string::npos) << refused[0].why;
  EXPECT_EQ(refused[1].reference, at + "splib07a_Broken_X1_BECKb_AREF.txt");
  EXPECT_EQ(refused[1].why, at + "splib07a_Broken_X1_BECKb_AREF.txt line 3: not a number");
  EXPECT_EQ(refused[2].reference, at + "splib07a_Short_X2_BECKb_AREF.txt");
  EXPECT_NE(refused[2].why.find("splib07a_Short_X2_BECKb_AREF.txt"), std::string::npos);
  // Refused files are not counted here. The four are README.txt, lib.hdr and the two tables; the
  // header counts as passed over even though its lib.sli was refused.
  EXPECT_EQ(scan.PassedOverLine(),
            "passed over 4 files: 1 file of no spectrum format, 1 ENVI header, 2 USGS wavelength "
            "and bandpass tables");
}

// Tables beside the spectra: one of names and checksums holds no spectrum
// and is passed over; one of numbers without units, or with a broken row,
// looks like a spectrum and is refused with what is wrong.
TEST(LibraryScan, PassesOverATableOfNoSpectrumAndRefusesABadSpectrumTable) {
  test::TempDir dir;
  const fs::path library = dir.Path() / "lib";
  WriteFile(library / "MANIFEST.tsv",
            "path\tsha256\tbytes\n"
            "a/b.txt\tad836ecae35efd4aaed466845ab6e89f0f0c32014609df616cff82bf7f4dffa7\t34481\n"
            "a/c.txt\t6890c485f06110e846a837ffd006db07d1b8648c7c14928a5c29135836e0f310\t7745\n");
  // The quoted name holds a comma, so splitting the row without regard to quotes would give three
  // fields.
  WriteFile(library / "samples.csv", "name,grains\n\"kaolinite, CM9\",3\nquartz,12\n");
  WriteFile(library / "empty.csv", "");
  // There is no header, so nothing tells which column is the wavelength or in what unit; the
  // numbers alone make it look like a spectrum.
  WriteFile(library / "unitless.csv", "0.5,12\n0.6,13\n");
  WriteFile(library / "unnamed.csv", "band,value\n0.5,12\n0.6,13\n");
  // The header names a wavelength column but no row follows. That claim is enough for a refusal,
  // where the wholly empty file is merely passed over.
  WriteFile(library / "wavelengths_only.csv", "wavelength_um,value\n");
  // The first row is good, so the file is judged by all its rows and one bad value refuses the
  // whole of it.
  WriteFile(library / "broken.csv", "wavelength_um,reflectance\n0.5,0.3\n0.6,high\n");
  WriteFile(library / "good.csv", "wavelength_um,reflectance\n0.5,0.3\n0.6,0.4\n");

  LibraryScan scan(library.string());
  std::vector<std::string> read;
  const std::vector<Refusal> refused =
      scan.ForEach([&](LibrarySpectrum&& spectrum) { read.push_back(spectrum.reference); });
  EXPECT_EQ(read, (std::vector<std::string>{"good.csv"}));
  std::vector<std::string> refusedFiles;
  for (const Refusal& refusal : refused) {
    refusedFiles.push_back(refusal.reference);
    // rfind with a start of 0 can match only at the beginning, so this tests that the reason opens
    // with the file's name.
    EXPECT_EQ(refusal.why.rfind(refusal.reference, 0), 0u) << "names its file: " << refusal.why;
  }
  EXPECT_EQ(refusedFiles, (std::vector<std::string>{"broken.csv", "unitless.csv", "unnamed.csv",
                                                    "wavelengths_only.csv"}));
  // The three are MANIFEST.tsv, samples.csv and empty.csv; the four refused tables are not among
  // them.
  EXPECT_EQ(scan.PassedOverLine(), "passed over 3 files: 3 files of no spectrum format");

  // Named alone, such a table is still refused with what its header lacks.
  try {
    // Must throw: a file the user names directly is read as a spectrum, without the scan's choice
    // to pass it over. ADD_FAILURE is reached only if no error came.
    ReadSpectraAt((library / "MANIFEST.tsv").string());
    ADD_FAILURE() << "read a manifest as a spectrum";
  } catch (const SourceError& error) {
    EXPECT_NE(std::string(error.what()).find("no column wavelength_um"), std::string::npos)
        << error.what();
  }
}

// The library every command reads is listed by the scan: a chapter alone
// reads as a part of the whole, with the records of its pages.
TEST(LibraryScan, IsHowALibraryOfAChapterIsRead) {
  FolderSummary summary;
  const Library library =
      OpenLibraryPath((kLibrary / "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals").string(), summary);
  EXPECT_TRUE(summary.refused.empty());
  // Checked with ASSERT because the entry at index 1 is taken next. In reference order that is the
  // kaolinite, between arsenopyrite and topaz.
  ASSERT_EQ(library.Count(), 3);
  const Library::Entry& kaolinite = library.Entries()[1];
  EXPECT_EQ(kaolinite.reference, kKaolinite);
  EXPECT_EQ(RecordText(kaolinite.record, "formula"), "Al2Si2O5(OH)4");
  // The 480 channels come from the wavelength table above the chapter, so the library must be
  // opened from its root and not from the folder given.
  EXPECT_EQ(kaolinite.channels->wavelength.size(), 480u);

  FolderSummary whole;
  // The whole library has the chapter's three spectra plus the oil and the basalt.
  EXPECT_EQ(OpenLibraryPath(kLibrary.string(), whole).Count(), 5);
  EXPECT_EQ(whole.passedOver, 11) << "tables, pages, the sensor copy, the README";
}

TEST(SpectrumReference, AHashSelectsOnlyAfterAnEnviLibrarysName) {
  test::TempDir dir;
  const fs::path envi = test::Fixture("sources/envi");
  for (const char* name : {"beckman_le.sli", "beckman_le.hdr"})
    WriteFile(dir.Path() / name, ReadBytes(envi / name));
  // This name can also be read as spectrum 1 of beckman_le.sli. Its values differ from the
  // library's, so the result shows which reading won.
  WriteFile(dir.Path() / "beckman_le.sli#1",
            "wavelength_um,reflectance\n1.0,0.25\n2.0,0.5\n");  // a file of its own
  WriteFile(dir.Path() / "plain#2.csv", "wavelength_um,reflectance\n1.0,0.5\n2.0,0.75\n");
  // The reader is built on this folder, so the folder is declared first and outlives it.
  const LibraryFolder folder(dir.Path().string());
  SpectrumReader reader(folder);
  EXPECT_EQ(reader.Read("plain#2.csv").values, (std::vector<double>{0.5, 0.75}));
  EXPECT_EQ(reader.Read("beckman_le.sli#1").values, (std::vector<double>{0.25, 0.5}))
      << "a file that is there under the whole name is that file";
  // No file has this whole name, so the part before the hash is taken as the library and 2 as its
  // second spectrum.
  EXPECT_EQ(RecordText(reader.Read("beckman_le.sli#2").record, "sample_name"), "Alunite HS295");
  // A spectrum can be picked by name as well as by number, and through the header as well as
  // through the data file; both spellings lead to the same values.
  EXPECT_EQ(reader.Read("beckman_le.sli#Alunite HS295").values,
            reader.Read("beckman_le.hdr#2").values);
  try {
    // A hash in a CSV name is just a character, so the error must quote the whole name and not
    // speak of a file called plain.
    reader.Read("plain#3.csv");
    ADD_FAILURE() << "no such file";
  } catch (const SourceError& error) {
    EXPECT_EQ(std::string(error.what()), "no such file plain#3.csv");
  }
}

}  // namespace
}  // namespace litvis

namespace litvis {
namespace {

// A folder of hundreds of files is looked at on several threads; what it
// lists is still in the files' order, each passed-over file in its place.
TEST(LibraryScan, AFolderOfManyFilesIsListedInOrder) {
  test::TempDir dir;
  std::vector<std::string> spectra, notes;
  for (int i = 0; i < 600; ++i) {
    char name[32];
    // The zero padding makes text order equal to number order, so the lists built in this loop are
    // already sorted as the scan should return them.
    std::snprintf(name, sizeof name, "f%03d.%s", i, i % 40 == 7 ? "html" : "csv");
    // Holds for 7, 47 and so on up to 567: 15 pages spread among 585 spectra, so parts of the
    // folder handled separately are likely to meet both kinds.
    if (i % 40 == 7) {
      WriteFile(dir.Path() / name, "<html>no spectrum</html>\n");
      notes.push_back(name);
    } else {
      WriteFile(dir.Path() / name, "wavelength_um,reflectance\n0.5,0.3\n0.6,0.32\n0.7,0.35\n");
      spectra.push_back(name);
    }
  }
  LibraryScan scan(dir.Path().string());
  EXPECT_EQ(scan.Entries(), spectra);
  // Each CSV file holds a single spectrum, so the list of files equals the list of entries; an
  // ENVI library would give one file and several entries.
  EXPECT_EQ(scan.SpectrumFiles(), spectra);
  std::vector<std::string> passed;
  for (const PassedOver& file : scan.PassedOverFiles()) passed.push_back(file.file);
  // Comparing the whole list catches a page lost, doubled or out of place when the threads'
  // results are joined.
  EXPECT_EQ(passed, notes);
  EXPECT_TRUE(scan.Unlisted().empty());
}

}  // namespace
}  // namespace litvis
