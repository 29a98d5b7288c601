// litvis export and litvis list as their users run them: the real binary on
// fixture disks and on the bundled sample disks, its files read back with
// an independent reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/export_command.h"
#include "app/offscreen_run.h"
#include "export/json_export.h"
#include "host/disks/open_disks.h"
#include "machine/print_format.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

// Reals read back as singles: this parser converts with strtof, so a text
// that is the shortest for a single gives back exactly that single.
using SingleJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                        std::uint64_t, float>;

// The drive goes at the end because the subcommand, where there is one, has to stay the first
// argument.
std::vector<std::string> Args(std::vector<std::string> args, const std::string& disk) {
  args.insert(args.end(), {"--drive", Fixture(disk).string()});
  return args;
}

// Stricter than ==: 0 and -0 differ here, while a NaN equals another with the same bits.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Copies the bytes, since reading an integer through a float pointer is undefined in C++.
float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The values come from an independent computation: numpy in float32 on the
// fixture's files (tests/fixtures/export/golden/make_golden.py writes
// points.json, each value as its float32's bits).
TEST(ExportE2e, JsonArraysReadBackBitForBitAsAFloat32PipelineComputesThem) {
  test::TempDir out;
  const auto run = test::RunLitvis(
      Args({"export", "--entry", "1-3", "--format", "json", "--out", out.Path().string()}, "disk"),
      "");
  ASSERT_EQ(run.status, 0) << run.err;
  // The expected values are whole numbers holding float bits, so the ordinary parser reads them
  // without any rounding.
  const nlohmann::json golden =
      nlohmann::json::parse(test::ReadBytes(Fixture("export/golden") / "points.json"));
  // Export names a file by the entry's three-digit number and its sample ID; the second name is
  // the key of the same spectrum in points.json.
  const std::array<std::pair<const char*, const char*>, 3> files = {
      {{"001-KAO-01.json", "KAO1"}, {"002-GYP-02.json", "GYP2"}, {"003-FLAT-03.json", "FLAT3"}}};
  for (const auto& [file, measurement] : files) {
    SCOPED_TRACE(file);
    const nlohmann::json& expected = golden[measurement];
    const SingleJson doc = SingleJson::parse(test::ReadBytes(out.Path() / file));
    const SingleJson& points = doc["spectrum"]["points"];
    for (const char* name :
         {"wavelength_um", "reflectance_percent", "hull_percent", "continuum_removed_percent"}) {
      SCOPED_TRACE(name);
      ASSERT_EQ(points[name].size(), expected[name].size());
      for (std::size_t j = 0; j < points[name].size(); ++j) {
        // ASSERT stops at the first differing point, so one wrong step in the computation does not
        // report every point after it.
        ASSERT_TRUE(SameBits(points[name][j].get<float>(),
                             FromBits(expected[name][j].get<std::uint32_t>())))
            << "point " << j + 1 << ": " << points[name][j].get<float>();
      }
    }
    const float maximum = FromBits(expected["maximum_reflectance_percent"].get<std::uint32_t>());
    EXPECT_TRUE(SameBits(doc["spectrum"]["maximum_reflectance_percent"].get<float>(), maximum));
    // The scale is 1 only above 60 percent: a maximum of exactly 60 still gives 2.
    EXPECT_EQ(doc["spectrum"]["vertical_scale"].get<int>(), maximum > 60.0f ? 1 : 2);
    std::vector<int> bandPoints;
    for (const SingleJson& band : doc["bands"]) bandPoints.push_back(band["point"].get<int>());
    // Comparing whole vectors checks the order of the bands as well as their points.
    EXPECT_EQ(bandPoints, expected["band_points"].get<std::vector<int>>());
  }
}

TEST(ExportE2e, WrittenJsonIsTheDocumentsOwnText) {
  // The file is written without a JSON value per point; it must be the
  // very text of the whole document.
  Drive drive = DriveWithDisks(Fixture("disk"));
  OffscreenRun program(drive);
  // The catalogue is read before any entry is analysed. Entries are indexed by their own number,
  // from 1, so no 1 is taken off below.
  program.Load();
  for (std::int16_t n = 1; n <= 3; ++n) {
    const EntrySpectrum& s = program.Analyse(n);
    const NumberedEntry entry{n, &program.GetCatalog().entries[static_cast<std::size_t>(n)]};
    EXPECT_EQ(EntryJsonText(entry, s), JsonText(EntryJson(entry, s))) << n;
  }
}

// The table rows (columns 59 to 72 of rows 4 to 23) of the first graph
// screen of entry `entry`.
std::vector<std::string> TableRowsOnScreen(const std::string& disk, int entry) {
  // The first Enter passes the banner, the number picks the entry, and the remaining Enters page
  // on towards the graph. The status is not checked here; a run that never gets to the graph gives
  // no rows, which the caller has to refuse.
  const auto run = test::RunLitvis(Args({"--display", "transcript"}, disk),
                                   "\n" + std::to_string(entry) + "\n\n\n\n\n\n\n");
  std::vector<std::string> rows;
  for (const std::string& screen : test::SplitScreens(run.out)) {
    // The words must stand in the header line, so they have to come before the first line break.
    // When they are missing, find gives npos, which is greater than any position, and the screen
    // is skipped too.
    if (screen.find(" graph cursor ") > screen.find('\n')) continue;
    std::istringstream lines(screen);
    std::string line;
    for (int r = 0; std::getline(lines, line); ++r) {
      if (r >= 4 && r <= 23 && line.size() > 58) rows.push_back(line.substr(58, 14));
    }
    break;
  }
  return rows;
}

TEST(ExportE2e, BandsAreTheRowsOfTheGraphsTable) {
  // The second disk is there for an entry with more bands than the table has rows.
  for (const auto& [disk, entry, file] : {std::tuple{"disk", 1, "001-KAO-01.json"},
                                          std::tuple{"graph/disk", 2, "002-BANDS-25.json"}}) {
    SCOPED_TRACE(file);
    test::TempDir out;
    const auto run = test::RunLitvis(Args({"export", "--entry", std::to_string(entry), "--format",
                                           "json", "--out", out.Path().string()},
                                          disk),
                                     "");
    ASSERT_EQ(run.status, 0) << run.err;
    const SingleJson doc = SingleJson::parse(test::ReadBytes(out.Path() / file));
    const std::vector<std::string> screen = TableRowsOnScreen(disk, entry);
    ASSERT_FALSE(screen.empty());
    std::size_t k = 0;
    for (const SingleJson& band : doc["bands"]) {
      if (k == screen.size()) break;  // the table shows the 20 deepest
      EXPECT_EQ(band["rank"].get<int>(), static_cast<int>(k + 1));
      // The JSON numbers are put through the program's own formatter with types as narrow as the
      // screen's: a 16-bit rank and two singles. The template is 14 characters wide, the same as
      // the piece cut from the screen, so the strings can be compared whole.
      const std::array<PrintItem, 3> items = {static_cast<std::int16_t>(band["rank"].get<int>()),
                                              band["wavelength_um"].get<float>(),
                                              band["depth_percent"].get<float>()};
      EXPECT_EQ(FormatTemplate("## #.### ###.#", items), screen[k]) << k;
      ++k;
    }
    // Catches the opposite case, a JSON list that ends before the rows of the screen do.
    EXPECT_EQ(k, screen.size());
  }
}

TEST(ExportE2e, PictureIsTheScreenshotOfTheGraph) {
  test::TempDir out, shots;
  auto run = test::RunLitvis(
      Args({"export", "--entry", "1", "--format", "png", "--out", out.Path().string()}, "disk"),
      "");
  ASSERT_EQ(run.status, 0) << run.err;
  // The same entry is then shown in the interactive program, which saves its screens as pictures;
  // the extra Enters pass the later screens, and -1 at the list ends the run with status 0.
  run = test::RunLitvis(
      Args({"--display", "transcript", "--screenshots", shots.Path().string()}, "disk"),
      "\n1\n\n\n\n\n\n\n-1\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // The graph is the first screen shown in graph mode.
  int graphWait = 0;
  // Screens are counted from 1 whatever their mode, because the picture files are numbered in that
  // same order: if the graph is the sixth screen, its file is screen-006.png.
  int wait = 0;
  for (const std::string& screen : test::SplitScreens(run.out)) {
    ++wait;
    if (screen.find(" graph cursor ") < screen.find('\n')) {
      graphWait = wait;
      break;
    }
  }
  // Without a graph screen the name below would be screen-000.png, and the failure would speak of
  // a file instead of the cause.
  ASSERT_GT(graphWait, 0);
  char name[32];
  std::snprintf(name, sizeof name, "screen-%03d.png", graphWait);
  EXPECT_EQ(test::ReadBytes(out.Path() / "001-KAO-01.png"), test::ReadBytes(shots.Path() / name));
}

TEST(ExportE2e, RunTimeErrorNamesTheEntryAndTheOthersAreExported) {
  test::TempDir out;
  // With no --entry all four entries are taken, and with no --format the default set of files is
  // written. One failing entry makes the status 1 but does not stop the run.
  const auto run = test::RunLitvis(Args({"export", "--out", out.Path().string()}, "disk"), "");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("litvis export: entry 4 (NOFILE-04): File not found"), std::string::npos)
      << run.err;
  for (const char* file :
       {"001-KAO-01.json", "002-GYP-02.bands.csv", "003-FLAT-03.spectrum.csv", "catalog.csv"}) {
    EXPECT_TRUE(fs::exists(out.Path() / file)) << file;
  }
  EXPECT_FALSE(fs::exists(out.Path() / "004-NOFILE-04.json"));
  const std::string catalog = test::ReadBytes(out.Path() / "catalog.csv");
  // An entry that failed gets no row in the catalogue either, so the table names only spectra that
  // were written.
  EXPECT_EQ(catalog.find("NOFILE"), std::string::npos);
  // Kaolinite's two detected minerals give two rows.
  EXPECT_EQ(std::count(catalog.begin(), catalog.end(), '\n'), 1 + 2 + 1 + 1);
  // Nothing half-written stays behind.
  for (const auto& item : fs::directory_iterator(out.Path())) {
    EXPECT_NE(item.path().filename().string().front(), '.') << item.path();
  }
}

TEST(ExportE2e, DivisionByZeroInTheContinuumSkipsOnlyThatEntry) {
  test::TempDir out;
  // All five formats are asked for, so that a failure in the computation is seen to hold back
  // every kind of file.
  const auto run = test::RunLitvis(
      Args({"export", "--format", "csv,json,svg,pdf,png", "--out", out.Path().string()},
           "export/disk"),
      "");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("litvis export: entry 1 (ZERO-01): Division by zero in"),
            std::string::npos)
      << run.err;
  // The second entry's sample ID "A/B 2" is made a safe file name.
  for (const char* extension : {".json", ".spectrum.csv", ".bands.csv", ".svg", ".pdf", ".png"}) {
    // The slash and the blank each become an underscore, which turns "A/B 2" into A_B_2.
    EXPECT_TRUE(fs::exists(out.Path() / (std::string("002-A_B_2") + extension))) << extension;
  }
  // Six files of the second entry and catalog.csv make seven, so the failed first entry has left
  // nothing at all.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator()), 7);
}

TEST(ExportE2e, CatalogTableRebuildsTheDisksWithTheSamePoints) {
  test::TempDir work;
  const fs::path out = work.Path() / "out";
  // A round trip: export, build new disks from the exported table and spectra, export those again.
  // Entry 4 is left out because its missing spectrum would make this first status 1.
  ASSERT_EQ(
      test::RunLitvis(Args({"export", "--entry", "1-3", "--out", out.string()}, "disk"), "").status,
      0);
  const fs::path control = work.Path() / "control", data = work.Path() / "data";
  const auto made = test::RunLitvis(
      {"make-disk", "--catalog", (out / "catalog.csv").string(), "--library", out.string(),
       "--control-disk", control.string(), "--data-disk", data.string()},
      "");
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path again = work.Path() / "again";
  // No entry range is needed now, since the new disks hold just the three entries. They keep their
  // numbers and IDs, so the file names match those of the first export.
  ASSERT_EQ(test::RunLitvis({"export", "--control-disk", control.string(), "--data-disk",
                             data.string(), "--out", again.string(), "--format", "csv"},
                            "")
                .status,
            0);
  for (const char* file :
       {"001-KAO-01.spectrum.csv", "002-GYP-02.spectrum.csv", "003-FLAT-03.bands.csv"}) {
    EXPECT_EQ(test::ReadBytes(again / file), test::ReadBytes(out / file)) << file;
  }
}

// The first line of a CSV text, split at its commas (the headers hold none).
std::vector<std::string> CsvHeader(const std::string& text) {
  // A text without CR LF is taken whole, as substr accepts npos for its length. An empty cell at
  // the very end would be lost, which the counts checked by the caller would show.
  std::vector<std::string> names;
  std::istringstream cells(text.substr(0, text.find("\r\n")));
  for (std::string cell; std::getline(cells, cell, ',');) names.push_back(cell);
  return names;
}

TEST(ExportE2e, AFieldHasOneKeyInEveryListAndExport) {
  test::TempDir out;
  ASSERT_EQ(test::RunLitvis(Args({"export", "--entry", "1", "--format", "json,csv", "--out",
                                  out.Path().string()},
                                 "disk"),
                            "")
                .status,
            0);
  // The ordered parser keeps the keys as they stand in the file; the plain one sorts them by name,
  // and the order could not be compared.
  const nlohmann::ordered_json doc =
      nlohmann::ordered_json::parse(test::ReadBytes(out.Path() / "001-KAO-01.json"));
  std::vector<std::string> jsonKeys, labelKeys;
  for (const auto& [key, value] : doc["records"].items()) jsonKeys.push_back(key);
  for (const auto& [key, value] : doc["labels"].items()) labelKeys.push_back(key);
  std::vector<std::string> catalogKeys = CsvHeader(test::ReadBytes(out.Path() / "catalog.csv"));
  // Checked before the cut to 89, so that a column added to either part of the header is noticed
  // and does not just vanish in the resize.
  ASSERT_EQ(catalogKeys.size(), 89u + 3u);
  catalogKeys.resize(89);  // then spectrum.file, spectrum.label, spectrum.comment
  // Same keys in the same order, for the values here and for the labels on the next line.
  EXPECT_EQ(jsonKeys, catalogKeys);
  EXPECT_EQ(labelKeys, catalogKeys);
  // The labels are the record pages' own.
  EXPECT_EQ(doc["labels"]["corundum"]["label"], "Corumdum");
  EXPECT_EQ(doc["labels"]["lab_sample_id"]["group"], "Lab. measurement record");
  // The label alone does not tell fields apart, since a lab record has a sample ID of its own; the
  // key and the group do.
  EXPECT_EQ(doc["labels"]["lab_sample_id"]["label"], "Sample ID");

  const auto listCsv = test::RunLitvis(Args({"list", "--format", "csv"}, "disk"), "");
  const auto listJson = test::RunLitvis(Args({"list", "--format", "json"}, "disk"), "");
  ASSERT_EQ(listCsv.status, 0) << listCsv.err;
  ASSERT_EQ(listJson.status, 0) << listJson.err;
  const std::vector<std::string> listed = CsvHeader(listCsv.out);
  // The entry number is the list's own column and no field of the record, so the search through
  // the catalogue keys below starts at 1.
  ASSERT_EQ(listed.front(), "number");
  const nlohmann::ordered_json listDoc = nlohmann::ordered_json::parse(listJson.out);
  std::vector<std::string> listJsonKeys;
  for (const auto& [key, value] : listDoc[0].items()) {
    listJsonKeys.push_back(key);
  }
  // Both list formats must offer the same columns in the same order; the first JSON entry stands
  // for all.
  EXPECT_EQ(listJsonKeys, listed);
  for (std::size_t c = 1; c < listed.size(); ++c) {
    EXPECT_NE(std::find(catalogKeys.begin(), catalogKeys.end(), listed[c]), catalogKeys.end())
        << listed[c];
  }
  EXPECT_EQ(doc["records"]["sample_id"], listDoc[0]["sample_id"]);
}

TEST(ExportE2e, NothingIsOverwrittenWithoutReplace) {
  test::TempDir out;
  // Neither of the two folders exists yet; export has to make both.
  const fs::path folder = out.Path() / "made" / "here";
  const auto args =
      Args({"export", "--entry", "2", "--out", folder.string(), "--format", "csv"}, "disk");
  ASSERT_EQ(test::RunLitvis(args, "").status, 0);
  { std::ofstream(folder / "002-GYP-02.bands.csv") << "mine"; }
  const auto again = test::RunLitvis(args, "");
  // Status 2 marks a refusal of the request, unlike status 1, which is given when an entry or a
  // file fails.
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("exists already; use --replace"), std::string::npos) << again.err;
  // The user's text must survive the refused run unchanged.
  EXPECT_EQ(test::ReadBytes(folder / "002-GYP-02.bands.csv"), "mine");
  auto replacing = args;
  replacing.push_back("--replace");
  EXPECT_EQ(test::RunLitvis(replacing, "").status, 0);
  // rfind with position 0 tests only the start of the text, so this means "begins with the table's
  // header".
  EXPECT_EQ(test::ReadBytes(folder / "002-GYP-02.bands.csv").rfind("rank,point,", 0), 0u);
}

// Replacing exchanges the new file with the old one: a folder that stands
// where a file is to go must come back untouched, its contents with it, and
// a link is replaced as a name, never followed.
TEST(ExportE2e, ReplaceLeavesAFolderAtTheNameAndReplacesALinkItself) {
  test::TempDir out;
  test::TempDir elsewhere;
  const auto args =
      Args({"export", "--entry", "2", "--out", out.Path().string(), "--format", "csv", "--replace"},
           "disk");
  // One run meets both cases: a folder stands at the name of the bands table, and a link at that
  // of the spectrum.
  fs::create_directory(out.Path() / "002-GYP-02.bands.csv");
  { std::ofstream(out.Path() / "002-GYP-02.bands.csv" / "keep") << "mine"; }
  { std::ofstream(elsewhere.Path() / "target") << "theirs"; }
  fs::create_symlink(elsewhere.Path() / "target", out.Path() / "002-GYP-02.spectrum.csv");
  const auto run = test::RunLitvis(args, "");
  // The folder makes the run end with 1, yet the spectrum file is still written, as the checks on
  // the link show.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("002-GYP-02.bands.csv: cannot write: Is a directory"), std::string::npos)
      << run.err;
  EXPECT_EQ(test::ReadBytes(out.Path() / "002-GYP-02.bands.csv" / "keep"), "mine");
  // The name is now an ordinary file and the link's target still reads "theirs", so nothing was
  // written through the link.
  EXPECT_FALSE(fs::is_symlink(out.Path() / "002-GYP-02.spectrum.csv"));
  EXPECT_EQ(test::ReadBytes(elsewhere.Path() / "target"), "theirs");
  // The failed exchange must also take away its own temporary file; a name with a leading dot
  // would be one left behind.
  for (const auto& entry : fs::directory_iterator(out.Path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

// The out folder's name swapped for a link to another folder while export
// writes (a sync tool, a user's shell): every file still goes into the
// folder that was opened, none behind the link. The swap comes before the
// first file, between two files of one entry, and before catalog.csv.
TEST(ExportE2e, AFolderSwappedForALinkDuringTheRunGetsNoFile) {
  for (const std::string swapBefore : {"first", "001-KAO-01.json", "catalog.csv"}) {
    SCOPED_TRACE("swapped before " + swapBefore);
    test::TempDir dir;
    const fs::path out = dir.Path() / "out", moved = dir.Path() / "moved",
                   elsewhere = dir.Path() / "elsewhere";
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    // RunExport is called inside the test process, since the swap has to happen at an exact moment
    // that only its callback can give.
    ExportOptions options;
    options.drive = Fixture("disk");
    options.out = out;
    options.formats = {"csv", "json"};
    std::vector<std::string> written;
    bool swapped = false;
    const auto swap = [&](const std::string& name) {
      // "first" fires on the first call, whatever file that is, because nothing has been noted
      // yet; the other two wait for their name. The flag limits it to one swap: a second rename
      // would move the link itself.
      if (!swapped && (name == swapBefore || (swapBefore == "first" && written.empty()))) {
        // The real folder is moved away first, because the link needs its name to be free.
        fs::rename(out, moved);
        fs::create_directory_symlink(elsewhere, out);
        swapped = true;
      }
      // Noted after the test above; the other way round, the list would never be empty and "first"
      // would never fire.
      written.push_back(name);
    };
    ::testing::internal::CaptureStderr();
    const int status = RunExport(options, swap);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);  // entry 4 has no spectrum file
    // If the awaited name is never reached, the checks below would pass without any swap having
    // been made.
    ASSERT_TRUE(swapped) << "no file " << swapBefore << " was written";
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << test::Names(elsewhere).front();
    // The callback notes names in the order of writing, while the folder's names are compared in
    // sorted order.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(test::Names(moved), written);
  }
}

// args follow "export --drive DISK". OUT in them becomes the test's own folder, which does not
// exist yet when this table is built.
struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class ExportCommandLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(ExportCommandLineTest, IsRefusedWithStatus2AndOneLine) {
  test::TempDir out;
  std::vector<std::string> args = {"export", "--drive", Fixture("disk").string()};
  for (const std::string& arg : GetParam().args) {
    args.push_back(arg == "OUT" ? out.Path().string() : arg);
  }
  const auto run = test::RunLitvis(args, "");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  // Exactly one line end: the message comes without a usage text after it.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // A bad line has to be refused before the first file is written, even where --out itself was
  // good.
  EXPECT_TRUE(fs::is_empty(out.Path()));
}

// The range cases cover both ends: 0 lies below the first entry, 3-2 runs backwards, and 2-9
// starts well but passes the last of 4. In the last case --entry follows --out directly and must
// be seen as an option, not taken as the folder's name.
INSTANTIATE_TEST_SUITE_P(
    Export, ExportCommandLineTest,
    ::testing::Values(
        BadLine{"NoOut", {}, "export needs --out DIR"},
        BadLine{"UnknownFormat",
                {"--out", "OUT", "--format", "csv,tiff"},
                "unknown export format 'tiff'"},
        BadLine{"EntryZero", {"--out", "OUT", "--entry", "0"}, "--entry takes N or N-M"},
        BadLine{"BackwardRange", {"--out", "OUT", "--entry", "3-2"}, "--entry takes N or N-M"},
        BadLine{"EntryBeyondTheCatalogue",
                {"--out", "OUT", "--entry", "2-9"},
                "the catalogue has 4 entries"},
        BadLine{"UnknownSample", {"--out", "OUT", "--sample", "NOPE"}, "no entry has this"},
        BadLine{"OutForgotten", {"--out", "--entry", "1"}, "option --out needs a value"}),
    test::CaseName());

// list on the bundled sample disks.
struct FindCase {
  const char* name;
  const char* text;
  // Kept as text, because they are compared with the first CSV cell without conversion.
  std::vector<std::string> numbers;  // as the first column shows them
};

class ListFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(ListFindTest, KeepsTheMatchingEntries) {
  // No drive is named, so the search runs over the bundled disks, and a change to those disks can
  // change the numbers expected here.
  const auto run = test::RunLitvis({"list", "--format", "csv", "--find", GetParam().text}, "");
  std::vector<std::string> numbers;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) numbers.push_back(line.substr(0, line.find(',')));
  EXPECT_EQ(numbers, GetParam().numbers) << run.out;
  // Finding nothing is told by status 1 alone, so a script can test for a match without reading
  // the output.
  EXPECT_EQ(run.status, GetParam().numbers.empty() ? 1 : 0) << run.err;
}

// The same word in different scripts must give the same entries: half-width kana, full-width
// letters and capitals are all matched alike. In the voiced case the half-width form writes the
// sound mark as a character of its own, while the full-width form has one character for both.
INSTANTIATE_TEST_SUITE_P(
    BundledDisks, ListFindTest,
    ::testing::Values(FindCase{"KatakanaName", "カオリナイト", {"1", "2", "3"}},
                      FindCase{"HalfWidthKatakana", "ｶｵﾘﾅｲﾄ", {"1", "2", "3"}},
                      FindCase{"VoicedHalfWidthKatakana", "ｼﾞｬﾛｻｲﾄ", {"23", "24", "25"}},
                      // 36's X-ray remark says "No evidence of hematite".
                      FindCase{"MineralInAnyCase", "HEMATITE", {"32", "33", "36", "53", "61"}},
                      FindCase{
                          "FullWidthLetters", "ｈｅｍａｔｉｔｅ", {"32", "33", "36", "53", "61"}},
                      FindCase{"NothingFound", "unobtainium", {}}),
    test::CaseName());

TEST(ListE2e, TableFitsEightyColumnsAndNothingFoundPrintsNothing) {
  const auto run = test::RunLitvis({"list", "--width", "80"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  // The table starts with its heading at once, with nothing printed before it.
  EXPECT_EQ(run.out.rfind("No.  Sample ID", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\u2026"), std::string::npos);  // long names are cut
  // The control disk alone is enough.
  const auto control =
      test::RunLitvis({"list", "--format", "csv", "--control-disk", Fixture("disk").string()}, "");
  // Entry 4 is listed although its spectrum file is missing, since list needs only what the
  // control disk holds.
  EXPECT_EQ(control.status, 0) << control.err;
  EXPECT_NE(control.out.find("\r\n4,NOFILE-04,No spectrum,NOFILE,Kusatsu,none\r\n"),
            std::string::npos)
      << control.out;
  const auto none = test::RunLitvis({"list", "--find", "unobtainium"}, "");
  EXPECT_EQ(none.status, 1);
  // Not even the table's heading is printed, and the error output stays empty too, as an empty
  // result is no error.
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
}

}  // namespace
}  // namespace litvis
