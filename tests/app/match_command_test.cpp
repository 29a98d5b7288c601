// `litvis match` run as a user runs it, on the bundled catalogue: every
// format an unknown may come in (files written by other tools where there
// are some: python3-spectral's ENVI libraries, the USGS's own text), the
// bad inputs that must be named while the rest are still ranked, the bad
// command lines, the JSON document's keys, and the figure.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/match_command.h"
#include "library/sqlite.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;
using test::RunLitvis;
using test::WriteFile;

// These paths are built before main starts, and constants in one file are initialised from top to
// bottom, so whatever uses them at that stage has to stand below them.
const fs::path kSources = test::Fixture("sources");
const fs::path kUsgs =
    test::Fixture("diskmaker/usgs_splib07/ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals");
// The program's own data folder in the source tree, found through a macro set by the build, as
// opposed to the test fixtures above.
const fs::path kData = fs::path(LITVIS_SOURCE_DATA_DIR) / "data";

// Sample IDs of the kaolinites accepted as best match. Where a case says "kaolinite" in bestIn,
// any of the three will do; where it gives an ID, just that one will.
const std::set<std::string> kKaolinites = {"CM9", "KGa-1", "KGa-2"};

// With exceptions off, text that is no JSON gives a discarded value instead of throwing, so the
// ASSERT after it can fail with the raw output beside it.
nlohmann::json Json(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Splits at line feeds and keeps a carriage return at the end of a line, which the CSV checks look
// for. A final line feed adds no empty line: "a\nb\n" gives a and b. Empty text gives no lines, so
// a count of 1 means exactly one message.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// One way an unknown can be given. Both lists run in step and have one element per spectrum the
// file holds, so their length is also the expected size of the JSON document.
struct FormatCase {
  const char* name;
  // Makes the unknown's files in the folder and returns the path to give.
  fs::path (*make)(const fs::path& folder);
  // Appended to the path to give the unknown's expected name: empty for a file with one spectrum,
  // "#" and the spectrum's name for a library.
  std::vector<std::string> unknownSuffixes;  // how the unknowns are named, in order
  std::vector<std::string> bestIn;           // per unknown: the best entry's sample ID is one of
};

// This maker and some of those below ignore the folder and return a fixture in place. For the USGS
// texts that matters: the file holds no wavelengths beside its values and the table is found
// relative to it, one folder up.
fs::path UsgsBeckman(const fs::path&) { return kUsgs / "splib07a_Kaolinite_CM9_BECKb_AREF.txt"; }
fs::path UsgsAsd(const fs::path&) { return kUsgs / "splib07a_Kaolinite_CM9_ASDNGb_AREF.txt"; }
fs::path Ecostress(const fs::path&) {
  return kSources / "ecostress" / "mineral.silicate.kaolinite.cm9.txt";
}
fs::path CsvFraction(const fs::path&) { return kSources / "csv" / "kaolinite_beckman.csv"; }
fs::path CsvWithNoNumbers(const fs::path& folder) {
  // Cells a spreadsheet or numpy writes where a channel has no value, and
  // a tiny negative value beside positive ones: each is data, not a fault.
  std::vector<std::string> lines = Lines(test::ReadBytes(kSources / "csv" / "kaolinite_beckman.csv"));
  const std::vector<std::string> cells = {"nan", "inf", "-inf", "Infinity", "NaN", "-0.0001"};
  for (std::size_t k = 0; k < cells.size(); ++k) {
    std::string& line = lines[10 + 7 * k];
    line = line.substr(0, line.find(',') + 1) + cells[k];
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  WriteFile(folder / "holes.csv", text);
  return folder / "holes.csv";
}
fs::path TsvPercentNm(const fs::path&) { return kSources / "csv" / "kaolinite_beckman_nm.tsv"; }
fs::path EnviLibrary(const fs::path&) { return kSources / "envi" / "beckman_le.sli"; }
fs::path EnviBigEndian(const fs::path&) { return kSources / "envi" / "asd_be.sli"; }
// Makes its unknown by running export first, so the case covers the way from one command's output
// into the other. The file name is the entry number padded to three digits and the sample ID.
fs::path ExportedSpectrum(const fs::path& folder) {
  const test::RunResult run =
      RunLitvis({"export", "--entry", "20", "--format", "csv", "--out", folder.string()}, "");
  // EXPECT and not ASSERT, since ASSERT returns without a value and can't be used in a function
  // that returns a path.
  EXPECT_EQ(run.status, 0) << run.err;
  return folder / "020-GDS84.spectrum.csv";
}
fs::path SpectrumFileWithTable(const fs::path& folder) {
  // Entry 20's own spectrum file and the wavelength file it names.
  fs::copy_file(kData / "U7A00736.ref", folder / "U7A00736.ref");
  // The second line of the spectrum file names its wavelength file. The trailing blanks and the
  // carriage return are cut off below, as they would otherwise become part of the path and the
  // copy would fail.
  const std::string table = Lines(test::ReadBytes(kData / "U7A00736.ref"))[1];
  std::string name = table.substr(0, table.find_last_not_of(" \r") + 1);
  fs::copy_file(kData / name, folder / name);
  return folder / "U7A00736.ref";
}

class MatchFormats : public ::testing::TestWithParam<FormatCase> {};

// Makes the file, runs the real program on it and compares the first match of each spectrum with
// the expected entry. The temporary folder lives until the end of the test, so files made in it
// exist while the program runs.
TEST_P(MatchFormats, EveryUnknownFindsItsMineral) {
  const FormatCase& c = GetParam();
  test::TempDir dir;
  const fs::path unknown = c.make(dir.Path());
  const test::RunResult run = RunLitvis({"match", "--format", "json", unknown.string()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const nlohmann::json doc = Json(run.out);
  ASSERT_TRUE(doc.is_array()) << run.out;
  // The sizes must agree before the loop, which uses the document's index on both lists of the
  // case.
  ASSERT_EQ(doc.size(), c.unknownSuffixes.size());
  for (std::size_t i = 0; i < doc.size(); ++i) {
    EXPECT_EQ(doc[i]["unknown"], unknown.string() + c.unknownSuffixes[i]);
    ASSERT_FALSE(doc[i]["matches"].empty());
    const std::string best = doc[i]["matches"][0]["sample_id"];
    const std::set<std::string> wanted =
        c.bestIn[i] == "kaolinite" ? kKaolinites : std::set<std::string>{c.bestIn[i]};
    EXPECT_TRUE(wanted.count(best)) << doc[i]["unknown"] << " best: " << best;
  }
}

// The order of the suffixes is the order of the spectra in the library: the little-endian file has
// kaolinite first, the big-endian one alunite. Units differ from case to case, yet the same
// mineral must win, so a conversion gone wrong shows up as another best entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchFormats,
    ::testing::Values(
        FormatCase{"usgs text, table one folder up", UsgsBeckman, {""}, {"CM9"}},
        FormatCase{"usgs asd text, finer than the entries", UsgsAsd, {""}, {"kaolinite"}},
        FormatCase{"ecostress text, descending nanometres", Ecostress, {""}, {"kaolinite"}},
        FormatCase{"csv in micrometres and fractions", CsvFraction, {""}, {"CM9"}},
        FormatCase{"tsv in nanometres and percent", TsvPercentNm, {""}, {"CM9"}},
        FormatCase{"csv with nan and infinity cells", CsvWithNoNumbers, {""}, {"CM9"}},
        FormatCase{"envi library, each spectrum by name",
                   EnviLibrary,
                   {"#Kaolinite CM9", "#Alunite HS295"},
                   {"CM9", "HS295.3B"}},
        FormatCase{"envi library big endian", EnviBigEndian,
                   {"#Alunite HS295.3B", "#Kaolinite CM9"}, {"HS295.3B", "kaolinite"}},
        FormatCase{"the spectrum csv export writes", ExportedSpectrum, {""}, {"GDS84"}},
        FormatCase{"a spectrum file with its wavelength file", SpectrumFileWithTable, {""},
                   {"GDS84"}}),
    test::CaseName());

// One input that can't be matched and a part of the message it must cause. The texts are plain
// pointers, so a generated content has to live in a constant with static lifetime, not in a
// temporary.
struct BadCase {
  const char* name;
  const char* file;      // written into the folder; nullptr: given but never made
  const char* content;   // nullptr: a folder
  const char* because;   // in the one line on standard error
};

class MatchBadInputs : public ::testing::TestWithParam<BadCase> {};

TEST_P(MatchBadInputs, AreNamedWhileTheOthersAreRanked) {
  const BadCase& c = GetParam();
  test::TempDir dir;
  const fs::path bad = dir.Path() / c.file;
  // A null content has two meanings, told apart by the case's name: with "folder" in it a
  // directory is made, otherwise nothing is, and the path stays missing. Renaming such a case can
  // change what it tests.
  if (c.content) {
    WriteFile(bad, c.content);
  } else if (std::string(c.name).find("folder") != std::string::npos) {
    fs::create_directories(bad);
  }
  // The good file comes second on the command line, so its ranking shows that the run went on
  // after the bad one.
  const fs::path good = CsvFraction(dir.Path());
  const test::RunResult run =
      RunLitvis({"match", "--format", "json", bad.string(), good.string()}, "");
  // Status 1 means that something was left out while the rest was done; a refused command line
  // gives 2 and no report.
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0].rfind("litvis match: " + bad.string() + ": ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(c.because), std::string::npos) << lines[0];
  // Keeps numbers in the message short. A wavelength of 1e300 written out in full would take more
  // than 300 characters by itself.
  EXPECT_LT(lines[0].size(), 300u) << lines[0];
  const nlohmann::json doc = Json(run.out);
  // The bad input keeps its place in the document, with an "error" key instead of "matches", so
  // results can be paired with the arguments by position.
  ASSERT_EQ(doc.size(), 2u) << run.out;
  EXPECT_EQ(doc[0]["unknown"], bad.string());
  EXPECT_TRUE(doc[0].contains("error"));
  EXPECT_FALSE(doc[0].contains("matches"));
  EXPECT_EQ(doc[1]["matches"][0]["sample_id"], "CM9");
}

// Builds a CSV of evenly spaced wavelengths with one constant value. The value is text, so it
// reaches the file exactly as the case spells it, while the wavelengths get the six decimals of
// std::to_string.
std::string Rows(double from, double step, int count, const char* value) {
  std::string rows = "wavelength_um,reflectance\n";
  for (int i = 0; i < count; ++i) rows += std::to_string(from + step * i) + "," + value + "\n";
  return rows;
}

// Five rows that are valid one by one; the number of points alone is the reason for the refusal,
// and the message gives the count.
const std::string kFewPoints = Rows(1.0, 0.1, 5, "0.4");
// Each row holds the number that USGS files write for a deleted channel, so there are 50 rows but
// no usable value.
const std::string kAllDeleted = Rows(1.0, 0.01, 50, "-1.23e34");
// Runs from 5.0 to 5.49 micrometres, beyond the bundled entries, so the file reads well and fails
// only when it is compared.
const std::string kFarAway = Rows(5.0, 0.01, 50, "0.4");
// The header line is 26 characters long with its line feed, so substr(26) leaves bare rows, here
// 1000 to 1490 with 42.5. Changing the header in Rows means changing this number in both
// constants.
const std::string kBareNanometresPercent = Rows(1000, 10, 50, "42.5").substr(26);
const std::string kBareMicrometres = Rows(1.0, 0.01, 50, "0.4").substr(26);
// Runs from 1e300 to 1e300 + 49 * 1e298 = 1.49e300, which are the two numbers the message must
// show in short form.
const std::string kVeryFarAway = Rows(1e300, 1e298, 50, "0.4");
const std::string kAllZero = Rows(1.0, 0.01, 50, "0");
const std::string kAllNegative = Rows(1.0, 0.01, 50, "-0.02");
// Starts at -0.2 and rises in steps of 0.05 up to 2.25, so just the first few wavelengths are not
// positive. That is enough to refuse the file, and the message names the first.
const std::string kNegativeWavelengths = Rows(-0.2, 0.05, 50, "0.4");

// Without a header nothing states the units. The program doesn't match on its guess but refuses
// and spells out the options that would confirm it: 1000 to 1490 with 42.5 suggests nanometres and
// percent, 1.0 to 1.49 with 0.4 micrometres and fractions.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchBadInputs,
    ::testing::Values(
        BadCase{"missing file", "missing.csv", nullptr, "no such file"},
        BadCase{"a folder", "folder.csv", nullptr, "not a plain file"},
        BadCase{"empty file", "empty.txt", "", "not a spectrum"},
        BadCase{"bytes that are no spectrum", "junk.bin", "\x01\x02\xff\xfe junk\n", "not a spectrum"},
        BadCase{"too few points", "few.csv", kFewPoints.c_str(), "too few points (5"},
        BadCase{"every value deleted", "deleted.csv", kAllDeleted.c_str(), "no values"},
        BadCase{"no overlap with any entry", "far.csv", kFarAway.c_str(), "no overlap"},
        BadCase{"no overlap, numbers short", "very_far.csv", kVeryFarAway.c_str(),
                "it covers 1e+300 to 1.49e+300 micrometres in 50 points"},
        BadCase{"every value zero", "zero.csv", kAllZero.c_str(), "no spectrum: no value above 0"},
        BadCase{"every value below zero", "negative.csv", kAllNegative.c_str(),
                "no spectrum: no value above 0"},
        BadCase{"negative wavelengths", "minus.csv", kNegativeWavelengths.c_str(),
                "a wavelength of -0.2 micrometres is not positive"},
        BadCase{"a value that is no number", "text.csv", "wavelength_um,reflectance\n1.0,abc\n",
                "line 2"},
        BadCase{"no header, nanometres and percent", "bare.csv", kBareNanometresPercent.c_str(),
                "the numbers look like nanometres and percent: give --wavelength-unit nm "
                "--reflectance-unit percent"},
        BadCase{"no header, micrometres and fractions", "bare_um.csv", kBareMicrometres.c_str(),
                "give --wavelength-unit um --reflectance-unit fraction"}),
    test::CaseName());

// A command line that is refused as a whole; `args` are the words after "match" and `says` is a
// part of the one line printed.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

class MatchUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(MatchUsage, IsRefusedInOneLineWithStatus2) {
  const UsageCase& c = GetParam();
  std::vector<std::string> args = {"match"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const test::RunResult run = RunLitvis(args, "");
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
  // Nothing may reach standard output, so a program reading the pipe can't take a refused line for
  // an empty result.
  EXPECT_EQ(run.out, "");
}

// The bounds are tried just outside: --top at 0 and at 1001 for a range of 1 to 1000, and an entry
// number past the 62 of the bundled catalogue. A range of 2000-2400 looks like nanometres, so the
// answer has to mention micrometres.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchUsage,
    ::testing::Values(UsageCase{"no unknown", {}, "name an unknown"},
                      UsageCase{"range backwards", {"--entry", "1", "--range", "2.4-2.0"}, "--range"},
                      UsageCase{"range no numbers", {"--entry", "1", "--range", "a-b"}, "--range"},
                      UsageCase{"range in nanometres", {"--entry", "1", "--range", "2000-2400"},
                                "micrometres"},
                      UsageCase{"top zero", {"--entry", "1", "--top", "0"}, "--top"},
                      UsageCase{"top past the most", {"--entry", "1", "--top", "1001"},
                                "from 1 to 1000"},
                      UsageCase{"figure no svg or pdf", {"--entry", "1", "--figure", "x.png"}, ".svg or .pdf"},
                      UsageCase{"entry past the catalogue", {"--entry", "999"}, "the catalogue has 62"},
                      UsageCase{"unknown format", {"--entry", "1", "--format", "xml"}, "xml"},
                      UsageCase{"unknown option", {"--entry", "1", "--fast"}, "--fast"}),
    test::CaseName());

TEST(MatchJson, HasTheKeysOfTheDocumentAndLeavesTheEntryItselfOut) {
  // The unknown is itself an entry of the catalogue. It would match itself perfectly, so it is
  // left out and the three places go to other entries.
  const test::RunResult run =
      RunLitvis({"match", "--entry", "1", "--mixtures", "--top", "3", "--format", "json"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json doc = Json(run.out);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["unknown"], "entry 1 (CM9)");
  ASSERT_EQ(doc[0]["matches"].size(), 3u);
  int rank = 0;
  for (const auto& m : doc[0]["matches"]) {
    for (const char* key : {"rank", "entry", "sample_id", "measurement_id", "name", "score",
                            "angle_reflectance", "angle_continuum_removed", "feature_fit",
                            "depth_ratio", "unknown_feature_fit"}) {
      EXPECT_TRUE(m.contains(key)) << key;
    }
    // The counter is raised before it is compared, so the ranks must run 1, 2, 3 in the order of
    // the array.
    EXPECT_EQ(m["rank"], ++rank);
    EXPECT_NE(m["entry"], 1);
  }
  EXPECT_TRUE(kKaolinites.count(doc[0]["matches"][0]["sample_id"]));
  EXPECT_EQ(doc[0]["matches"][0]["mineral"], "Kaolinite");
  // The mineral first: its verdict, then the minerals by their best entry.
  const nlohmann::json& verdict = doc[0]["verdict"];
  EXPECT_EQ(verdict["status"], "identified");
  EXPECT_EQ(verdict["mineral"], "Kaolinite");
  EXPECT_EQ(verdict["reference"], doc[0]["matches"][0]["sample_id"]);
  // An identified mineral has a confidence of at least one half here, and never more than 1.
  EXPECT_GE(verdict["confidence"].get<double>(), 0.5);
  EXPECT_LE(verdict["confidence"].get<double>(), 1.0);
  const nlohmann::json& minerals = doc[0]["minerals"];
  ASSERT_EQ(minerals.size(), 3u);
  std::set<std::string> seen;
  for (std::size_t k = 0; k < minerals.size(); ++k) {
    EXPECT_EQ(minerals[k]["rank"], k + 1);
    // insert reports false for a name already in the set, so a mineral listed twice fails here.
    // Its entries are gathered under one name instead.
    EXPECT_TRUE(seen.insert(minerals[k]["mineral"].get<std::string>()).second);
    ASSERT_FALSE(minerals[k]["entries"].empty());
    if (k > 0) {
      // Minerals come in falling order of confidence; equal values are allowed.
      EXPECT_LE(minerals[k]["confidence"], minerals[k - 1]["confidence"]);
    }
  }
  EXPECT_EQ(minerals[0]["mineral"], "Kaolinite");
  EXPECT_EQ(minerals[0]["confidence"], verdict["confidence"]);
  // A mineral's best_score is its best entry's score as the matches have
  // it; its score is from its best two, so a mineral of two entries or more
  // lies between them.
  for (const nlohmann::json& m : minerals) {
    // A mineral's entries have the best one first. It is looked up among the three matches shown,
    // and a mineral whose best entry isn't among them is passed over without a check.
    const int best = m["entries"][0];
    for (const nlohmann::json& match : doc[0]["matches"]) {
      if (match["entry"] == best) {
        EXPECT_EQ(m["best_score"], match["score"]) << m.dump();
      }
    }
    if (m["entries"].size() == 1) {
      EXPECT_EQ(m["score"], m["best_score"]) << m.dump();
    } else {
      EXPECT_LE(m["score"].get<double>(), m["best_score"].get<double>()) << m.dump();
    }
  }
  EXPECT_EQ(verdict["best_score"], minerals[0]["best_score"]);
  // The features: the band's wavelength as the single it is, and the
  // unknown's own depth beside the entry's.
  const nlohmann::json& feature = doc[0]["matches"][0]["features"][0];
  // Checks the length of the printed number, five characters as in 2.165. A single widened to
  // double before printing would show digits such as 2.1649999618530273.
  EXPECT_EQ(feature["wavelength_um"].dump().size(), std::string("2.165").size()) << feature.dump();
  EXPECT_GT(feature["unknown_depth_percent"].get<double>(), 0);
  const nlohmann::json& mixture = doc[0]["mixture"];
  // A mixture is of two entries with one fraction each, and both lists are in the same order.
  // Neither fraction may be negative, since a share of a mineral below zero has no meaning.
  ASSERT_EQ(mixture["entries"].size(), 2u);
  ASSERT_EQ(mixture["fractions"].size(), 2u);
  EXPECT_GE(mixture["fractions"][0].get<double>(), 0);
  EXPECT_GE(mixture["fractions"][1].get<double>(), 0);
  EXPECT_TRUE(mixture["rms"].is_number());
}

TEST(MatchTable, ExplainPutsEachEntrysFeaturesUnderItsRowAsTheJsonHasThem) {
  // The same query is run as JSON first, and its numbers become the expectation for the table. The
  // test thus holds no measured values and shows that the two formats agree.
  const test::RunResult json = RunLitvis({"match", "--entry", "1", "--top", "2", "--format", "json"}, "");
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json matches = nlohmann::json::parse(json.out)[0]["matches"];
  const test::RunResult run = RunLitvis({"match", "--entry", "1", "--top", "2", "--explain"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // Under the header of the entries, each row and then its features.
  std::size_t at = 0;
  while (at < lines.size() && lines[at].rfind("Rank  No.", 0) != 0) ++at;
  ASSERT_LT(at, lines.size()) << run.out;
  for (std::size_t rank = 0; rank < 2; ++rank) {
    // `at` is moved on before each use, from the header to a row and then through that row's
    // features. A missing or extra feature line therefore shows up at the next row, where the rank
    // is expected.
    ASSERT_LT(++at, lines.size());
    EXPECT_EQ(lines[at].rfind("   " + std::to_string(rank + 1), 0), 0u) << lines[at];
    const nlohmann::json& features = matches[rank]["features"];
    ASSERT_FALSE(features.empty());
    for (const nlohmann::json& f : features) {
      ASSERT_LT(++at, lines.size());
      // The band's wavelength as the JSON writes it, its depths and fit.
      char depth[64];
      // Rounds as the table does, one decimal for the depths and two for the fit, because the JSON
      // holds more digits than the table prints.
      std::snprintf(depth, sizeof depth, " um  depth %.1f %%, unknown %.1f %%  fit %.2f",
                    f["depth_percent"].get<double>(), f["unknown_depth_percent"].get<double>(),
                    f["fit"].get<double>());
      EXPECT_EQ(lines[at].rfind("        " + f["wavelength_um"].dump() + depth, 0), 0u) << lines[at];
    }
  }
  // Without it the table has no feature lines.
  const test::RunResult plain = RunLitvis({"match", "--entry", "1", "--top", "2"}, "");
  // The searched text is part of each feature line built above, so its absence shows that the
  // plain table has none.
  EXPECT_EQ(plain.out.find(" um  depth "), std::string::npos) << plain.out;
}

TEST(MatchTable, ListsRankedEntriesUnderTheUnknownAndCsvHasAHeader) {
  test::RunResult run = RunLitvis({"match", "--entry", "20", "--top", "2"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // The nine lines are the unknown, the verdict, a header with two minerals, a blank line, and a
  // header with two entries. The fixed indexes below rely on this count.
  ASSERT_EQ(lines.size(), 9u) << run.out;
  EXPECT_EQ(lines[0], "entry 20 (GDS84)");
  // The verdict, the minerals, a blank line, then the entries.
  const bool verdict = lines[1].rfind("identified: Alunite (", 0) == 0 ||
                       lines[1].rfind("ambiguous: Alunite or ", 0) == 0;
  // Either verdict is accepted as long as alunite comes first; whether a second mineral lies close
  // enough to make it ambiguous is left open.
  EXPECT_TRUE(verdict) << lines[1];
  EXPECT_EQ(lines[2].rfind("Rank  Mineral", 0), 0u);
  EXPECT_NE(lines[2].find("  Best's score  Mineral score  Confidence"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].rfind("   1  Alunite", 0), 0u);
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6].rfind("Rank  No.", 0), 0u);
  EXPECT_EQ(lines[7].rfind("   1", 0), 0u);
  run = RunLitvis({"match", "--entry", "20", "--top", "2", "--format", "csv"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("unknown,rank,entry,sample_id,measurement_id,name,score,", 0), 0u);
  EXPECT_NE(Lines(run.out)[0].find(",channels,mineral,verdict,verdict_mineral,confidence\r"),
            std::string::npos);
  // A header and one row per match, so --top 2 gives three lines. The verdict has no line of its
  // own: it is repeated in columns at the end of each row.
  EXPECT_EQ(Lines(run.out).size(), 3u);
}

TEST(MatchVerdict, NamesWhatTheLibraryHoldsAndNothingForWhatItDoesNot) {
  test::TempDir dir;
  // A smooth curve with no band of any mineral: no entry is a fit.
  std::string smooth = "wavelength_um,reflectance\n";
  // 400 points from 0.5 to 2.495 micrometres, with a reflectance that stays between 0.35 and 0.45.
  // It overlaps the entries fully and is a valid spectrum, so what comes out is a verdict and not
  // an error.
  for (int i = 0; i < 400; ++i) {
    const double w = 0.5 + 0.005 * i;
    smooth += std::to_string(w) + "," + std::to_string(0.4 + 0.05 * std::sin(3 * w)) + "\n";
  }
  WriteFile(dir.Path() / "smooth.csv", smooth);
  const fs::path kaolinite = kSources / "csv" / "kaolinite_beckman.csv";
  const test::RunResult run =
      RunLitvis({"match", "--top", "3", (dir.Path() / "smooth.csv").string(), kaolinite.string()}, "");
  // An unknown that fits nothing is still a finished match, so the status stays 0 although the
  // first verdict is "unidentified".
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GT(lines.size(), 10u) << run.out;
  // Beside the best of what does not fit, its confidence, not a score that
  // could read as a good fit.
  const nlohmann::json doc =
      Json(RunLitvis({"match", "--top", "3", "--format", "json", (dir.Path() / "smooth.csv").string()}, "").out);
  const nlohmann::json& unsure = doc[0]["verdict"];
  ASSERT_EQ(unsure["status"], "unidentified") << unsure.dump();
  char confidence[16];
  // Formatted to two decimals like the printed line; the JSON has the value with more digits.
  std::snprintf(confidence, sizeof confidence, "%.2f", unsure["confidence"].get<double>());
  EXPECT_EQ(lines[1], "unidentified: nothing in the library fits well enough (best: " +
                          unsure["mineral"].get<std::string>() + ", confidence " + confidence + ")");
  // Finds the second unknown's heading by its path and line feed. The checks after it start from
  // there, so they can't be met by the block of the first unknown.
  const std::size_t second = run.out.find(kaolinite.string() + "\n");
  ASSERT_NE(second, std::string::npos) << run.out;
  // 35 is the length of the compared text, which ends in the 0 before the decimal point, so the
  // check fixes the wording but not the decimals.
  EXPECT_EQ(run.out.compare(second + kaolinite.string().size() + 1, 35,
                            "identified: Kaolinite (confidence 0"),
            0)
      << run.out.substr(second);
  EXPECT_NE(run.out.find("; best CM9)\n", second), std::string::npos) << run.out.substr(second);
}

TEST(MatchMixtureLine, PrintsNoNegativeZeroAndNoPartUnderFivePercent) {
  const fs::path kaolinite = kSources / "csv" / "kaolinite_beckman.csv";
  const test::RunResult run = RunLitvis({"match", "--mixtures", kaolinite.string()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t at = run.out.find("Mixture: ");
  ASSERT_NE(at, std::string::npos) << run.out;
  // Cuts out just the mixture line, so that a zero score or depth in the tables can't be mistaken
  // for a fraction.
  const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
  EXPECT_EQ(line.find("-0.00"), std::string::npos) << line;
  EXPECT_EQ(line.find(" 0.00 x "), std::string::npos) << line;
  EXPECT_EQ(line.find("Mixture: 0.00 x "), std::string::npos) << line;
}

TEST(MatchFigure, DrawsTheUnknownOverItsBestThreeWithTheirSampleIds) {
  test::TempDir dir;
  const fs::path figure = dir.Path() / "best.svg";
  test::RunResult run =
      RunLitvis({"match", "--entry", "1", "--format", "json", "--figure", figure.string()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string svg = test::ReadBytes(figure);
  const nlohmann::json doc = Json(run.out);
  // The IDs are taken from the JSON of the same run, so the figure is held to the ranking that was
  // printed with it. In the drawing a curve's label starts with the entry number, then the sample
  // ID.
  for (int i = 0; i < 3; ++i) {
    const std::string id = doc[0]["matches"][i]["sample_id"];
    EXPECT_NE(svg.find(">" + std::to_string(doc[0]["matches"][i]["entry"].get<int>()) + " " + id),
              std::string::npos)
        << id;
  }
  EXPECT_NE(svg.find("Continuum removed (%)"), std::string::npos);
  // An existing figure is kept unless --replace says otherwise.
  run = RunLitvis({"match", "--entry", "1", "--figure", figure.string()}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--replace"), std::string::npos);
}

TEST(MatchFigure, ShadesTheBestMatchsFeatureWindowsAndDrawsTheMixture) {
  test::TempDir dir;
  const fs::path figure = dir.Path() / "best.svg";
  const test::RunResult run = RunLitvis(
      {"match", "--entry", "1", "--format", "json", "--mixtures", "--figure", figure.string()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string svg = test::ReadBytes(figure);
  const nlohmann::json doc = Json(run.out);
  const std::size_t features = doc[0]["matches"][0]["features"].size();
  ASSERT_GT(features, 0u);
  // Counts the places where a text occurs in the figure by searching on from one character after
  // each hit.
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(text); at != std::string::npos; at = svg.find(text, at + 1)) ++n;
    return n;
  };
  // A shaded window per feature on each of the two panels, drawn before
  // the curves so that they stay on top.
  EXPECT_EQ(count("stroke=\"none\""), 2 * features) << svg.substr(0, 2000);
  // SVG paints in document order, so what comes first in the file lies underneath.
  EXPECT_LT(svg.find("stroke=\"none\""), svg.find("<polyline"));
  // The mixture is a curve of its own, named in the legend.
  const nlohmann::json& mixture = doc[0]["mixture"];
  ASSERT_TRUE(mixture.is_object());
  EXPECT_NE(svg.find(">mixture "), std::string::npos);
  // 2 panels times 5 curves gives 10. A further curve or panel in the figure changes this number.
  EXPECT_EQ(count("<polyline"), 2 * (4 + 1u));  // the unknown, three entries and the mixture, per panel

  // Without --mixtures, no mixture curve.
  const fs::path plain = dir.Path() / "plain.svg";
  // The run without the option is checked too, since a mixture drawn in any case would pass the
  // first half.
  ASSERT_EQ(RunLitvis({"match", "--entry", "1", "--figure", plain.string()}, "").status, 0);
  EXPECT_EQ(test::ReadBytes(plain).find(">mixture "), std::string::npos);
}

// The figure spans the unknown's own range, whatever the entries cover
// beyond it, and names the unknown by its file's name, not its path.
TEST(MatchFigure, SpansTheUnknownsRangeAndNamesItsFile) {
  test::TempDir dir;
  const fs::path deep = dir.Path() / "a" / "long" / "way" / "down";
  fs::create_directories(deep);
  // Kaolinite's short-wave infrared alone, 2.0 to 2.4 um.
  std::string text = "wavelength_um,reflectance\n";
  for (const std::string& line : Lines(test::ReadBytes(kSources / "csv" / "kaolinite_beckman.csv"))) {
    // atof reads the number in front of the comma and stops there. The header line gives 0, so the
    // range test drops it along with the other wavelengths.
    const double w = std::atof(line.c_str());
    if (w >= 2.0 && w <= 2.4) text += line + "\n";
  }
  WriteFile(deep / "swir.csv", text);
  const fs::path figure = dir.Path() / "swir.svg";
  const test::RunResult run = RunLitvis({"match", (deep / "swir.csv").string(), "--figure", figure.string()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string svg = test::ReadBytes(figure);
  EXPECT_NE(svg.find(">Best matches of swir.csv<"), std::string::npos) << svg.substr(0, 600);
  // The folders are made deep so that a path in the title or anywhere else in the drawing would be
  // noticed.
  EXPECT_EQ(svg.find("a/long/way"), std::string::npos);
  // Ticks inside 2.0 to 2.4 only: none of the bundled entries' 0.5 to 2.6.
  for (const char* tick : {">0.5<", ">1.0<", ">1.5<", ">2.5<", ">2.50<", ">1.90<"}) EXPECT_EQ(svg.find(tick), std::string::npos) << tick;
  // A tick in the middle of the range must be there; without this check a figure with no ticks
  // would pass the loop above.
  EXPECT_NE(svg.find(">2.20<"), std::string::npos);
}

TEST(MatchOverAnIndex, HoldsTheConfidenceCalibratedWhenItWasMadeAndMatchesAsTheFolderDoes) {
  test::TempDir dir;
  const fs::path index = dir.Path() / "library.sqlite";
  const test::RunResult made = RunLitvis({"index", (kSources / "ecostress").string(), "--out", index.string()}, "");
  ASSERT_EQ(made.status, 0) << made.err;
  // The table is there, for today's score model, over every entry.
  SqliteDatabase db = SqliteDatabase::Open(index.string(), SqliteMode::kReadOnly);
  // The columns are read by their position in this SELECT: 0 the score model, 1 the gain, 2 the
  // threshold, 3 the number of references. Reordering them means changing the calls below.
  SqliteStatement row = db.Prepare("SELECT score_model, gain, threshold, references_ FROM match_calibration");
  ASSERT_TRUE(row.Step());
  EXPECT_EQ(row.Integer(0), kScoreModelVersion);
  // Gain and threshold are stored as text and converted here. The gain must be positive, while the
  // threshold has just to be finite.
  EXPECT_GT(std::stod(std::string(row.Text(1))), 0);
  EXPECT_TRUE(std::isfinite(std::stod(std::string(row.Text(2)))));
  EXPECT_GT(row.Integer(3), 1);
  // A second Step that finds nothing shows that the table holds exactly one calibration.
  EXPECT_FALSE(row.Step());
  // Closed before the program opens the same file in a process of its own.
  db.Close();
  // Matching over the index gives what matching over the folder does,
  // which calibrates once per run.
  const std::string unknown = (kSources / "ecostress" / "mineral.silicate.kaolinite.cm9.txt").string();
  const test::RunResult overIndex =
      RunLitvis({"match", "--library", index.string(), "--format", "json", unknown}, "");
  const test::RunResult overFolder =
      RunLitvis({"match", "--library", (kSources / "ecostress").string(), "--format", "json", unknown}, "");
  ASSERT_EQ(overIndex.status, 0) << overIndex.err;
  // The whole output is compared, so a confidence from the stored calibration must print the same
  // digits as one fitted during the run.
  EXPECT_EQ(overIndex.out, overFolder.out);
}

// A calibration whose text is not one finite number is no calibration: the
// match fits one anew, as over the folder, rather than turning every
// confidence into null or reading half a number.
TEST(MatchOverAnIndex, ACalibrationThatIsNoNumberIsFittedAnew) {
  test::TempDir dir;
  const fs::path made = dir.Path() / "library.sqlite";
  ASSERT_EQ(RunLitvis({"index", (kSources / "ecostress").string(), "--out", made.string()}, "").status, 0);
  const std::string unknown = (kSources / "ecostress" / "mineral.silicate.kaolinite.cm9.txt").string();
  const test::RunResult overFolder =
      RunLitvis({"match", "--library", (kSources / "ecostress").string(), "--format", "json", unknown}, "");
  ASSERT_EQ(overFolder.status, 0) << overFolder.err;
  // The damaged texts cover what a number parser may let through: nan and inf are numbers to many
  // of them, and "0.5 and more" starts with one. The word and the empty text can't be read at all.
  for (const char* damage : {"gain = 'nan'", "gain = 'inf'", "threshold = '-inf'", "gain = '0.5 and more'",
                             "threshold = 'abc'", "gain = ''"}) {
    SCOPED_TRACE(damage);
    const fs::path index = dir.Path() / "damaged.sqlite";
    // Each damage starts from a fresh copy, overwriting the last one, so just one value is wrong
    // at a time.
    fs::copy_file(made, index, fs::copy_options::overwrite_existing);
    {
      // The inner scope ends the database object after the change, before the program is started
      // on the file.
      SqliteDatabase db = SqliteDatabase::Open(index.string(), SqliteMode::kCreate);
      db.Execute(std::string("UPDATE match_calibration SET ") + damage);
    }
    const test::RunResult run = RunLitvis({"match", "--library", index.string(), "--format", "json", unknown}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    // Equal to the result over the folder, where no stored calibration exists, so the damaged row
    // had no influence on the output.
    EXPECT_EQ(run.out, overFolder.out);
  }
}

TEST(MatchCalibrationFile, SavedOnceThenGivenMatchesAsFittingAgainDoes) {
  test::TempDir dir;
  const fs::path saved = dir.Path() / "minerals.calibration";
  const std::string library = (kSources / "ecostress").string();
  const std::string unknown = (kSources / "ecostress" / "mineral.silicate.kaolinite.cm9.txt").string();
  // Saving happens beside a normal match, so this one run gives both the file and the output that
  // the later run must repeat.
  const test::RunResult fitted = RunLitvis(
      {"match", "--library", library, "--format", "json", "--save-calibration", saved.string(), unknown}, "");
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  const std::string text = test::ReadBytes(saved);
  // The file begins with a fixed first line and the score model's version; the version is taken
  // from the program's constant, so the test keeps up when it is raised.
  EXPECT_EQ(text.rfind("litvis match calibration\nscore_model " + std::to_string(kScoreModelVersion) + "\n", 0), 0u)
      << text;
  const test::RunResult given =
      RunLitvis({"match", "--library", library, "--format", "json", "--calibration", saved.string(), unknown}, "");
  ASSERT_EQ(given.status, 0) << given.err;
  // Identical output means that the numbers survive the way through the text file without a loss
  // that shows.
  EXPECT_EQ(given.out, fitted.out);
  // The file's numbers are the ones used: a threshold no score reaches
  // leaves everything unidentified.
  const fs::path strict = dir.Path() / "strict.calibration";
  // Written by hand with the right version, so the file is accepted and its threshold alone
  // decides the verdict.
  test::WriteFile(strict, "litvis match calibration\nscore_model " + std::to_string(kScoreModelVersion) +
                              "\ngain 1\nthreshold 60\n");
  const test::RunResult unsure =
      RunLitvis({"match", "--library", library, "--format", "json", "--calibration", strict.string(), unknown}, "");
  ASSERT_EQ(unsure.status, 0) << unsure.err;
  EXPECT_EQ(Json(unsure.out)[0]["verdict"]["status"], "unidentified") << unsure.out;
  // The same unknown is identified with the fitted calibration, so the verdict above comes from
  // the strict file and not from the spectrum.
  EXPECT_EQ(Json(fitted.out)[0]["verdict"]["status"], "identified") << fitted.out;
  // An existing file is kept unless --replace.
  const test::RunResult again = RunLitvis(
      {"match", "--library", library, "--save-calibration", saved.string(), unknown}, "");
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("--replace"), std::string::npos) << again.err;
}

struct CalibrationFileCase {
  const char* name;
  const char* text;
  const char* says;
};

class BadCalibrationFiles : public ::testing::TestWithParam<CalibrationFileCase> {};

// A calibration the user names is refused with status 2 when it can't be used. This differs from
// one stored in an index, where the match fits a new one and goes on.
TEST_P(BadCalibrationFiles, AreRefusedNamingTheFileAndWhy) {
  test::TempDir dir;
  const fs::path file = dir.Path() / "bad.calibration";
  test::WriteFile(file, GetParam().text);
  const test::RunResult run = RunLitvis({"match", "--entry", "1", "--calibration", file.string()}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(file.string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCalibrationFiles,
    ::testing::Values(
        CalibrationFileCase{"not one", "wavelength,reflectance\n", "not a calibration"},
        CalibrationFileCase{"another score model", "litvis match calibration\nscore_model 999\ngain 1\nthreshold 2\n",
                            "score model 999"},
        CalibrationFileCase{"no gain", "litvis match calibration\nscore_model 1\nthreshold 2\n", "needs"},
        CalibrationFileCase{"a word for a number", "litvis match calibration\ngain high\n", "line 2"}),
    test::CaseName());

TEST(MatchInMemory, GivesWhatTheCommandPrintsForFilesHandedOverAsBytes) {
  const std::string csv = test::ReadBytes(kSources / "csv" / "kaolinite_beckman.csv");
  std::vector<std::string> errors;
  int status = -1;
  MatchOptions options;
  options.top = 2;
  const std::string text =
      MatchJson(options,
                {{"kaolinite.csv", csv},
                 {"lib.sli", test::ReadBytes(kSources / "envi" / "beckman_le.sli")},
                 {"lib.hdr", test::ReadBytes(kSources / "envi" / "beckman_le.hdr")},
                 {"junk.txt", "no spectrum here\n"}},
                errors, status);
  // The junk file alone causes the 1; the other three spectra are still ranked, just as on the
  // command line.
  EXPECT_EQ(status, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("litvis match: junk.txt: ", 0), 0u) << errors[0];
  const nlohmann::json doc = Json(text);
  ASSERT_EQ(doc.size(), 4u) << text;
  EXPECT_EQ(doc[0]["unknown"], "kaolinite.csv");
  EXPECT_EQ(doc[1]["unknown"], "lib.sli#Kaolinite CM9");
  EXPECT_EQ(doc[2]["unknown"], "lib.sli#Alunite HS295");
  EXPECT_EQ(doc[3]["unknown"], "junk.txt");
  EXPECT_EQ(doc[0]["matches"].size(), 2u);
  EXPECT_EQ(doc[0]["matches"][0]["sample_id"], "CM9");

  // The same document the command prints for the same file.
  test::TempDir dir;
  WriteFile(dir.Path() / "kaolinite.csv", csv);
  const test::RunResult run =
      RunLitvis({"match", "--format", "json", "--top", "2", "kaolinite.csv"}, "", dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The same list of errors is used for several calls, and clearing it makes each size check count
  // one call alone.
  errors.clear();
  EXPECT_EQ(MatchJson(options, {{"kaolinite.csv", csv}}, errors, status), run.out);
  EXPECT_EQ(status, 0);

  // A refused upload is named by the name it came with, never by where it
  // was put for the readers.
  errors.clear();
  MatchJson(options, {{"junk.txt", "no spectrum here\n"}}, errors, status);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].find("litvis-match-"), std::string::npos) << errors[0];

  // A header or a wavelength file alone is no spectrum: an error, never an
  // empty ranking that reads as "nothing fits".
  for (const char* companion : {"x.hdr", "x.wvl"}) {
    errors.clear();
    // The bytes are those of a good spectrum, so it is the name's extension that makes the file a
    // companion. The message has to say what is missing.
    const std::string answer = MatchJson(options, {{companion, csv}}, errors, status);
    EXPECT_EQ(status, 1) << companion;
    ASSERT_EQ(errors.size(), 1u) << companion;
    EXPECT_NE(errors[0].find(std::string(companion) + ": "), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("send the spectrum file too"), std::string::npos) << errors[0];
  }

  // A name that is no plain file name is refused, and nothing is matched.
  errors.clear();
  MatchJson(options, {{"../up.csv", csv}}, errors, status);
  // Status 2 and not 1: a name that climbs out of its folder refuses the whole call, though the
  // bytes are a valid spectrum.
  EXPECT_EQ(status, 2);
  ASSERT_EQ(errors.size(), 1u);
}

// Outside text with control bytes in every field match prints: the
// unknown's file name sets a terminal's title, the catalogue's sample ID
// clears its screen, its name rings and deletes.
class MatchControlBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copies the files of the fixture disk, because a match reads the spectrum files and not just
    // the catalogue that is changed below.
    fs::copy(test::Fixture("disk"), disk_.Path());
    std::string cnt = test::ReadBytes(disk_.Path() / "LITVIS.CNT");
    // Replaces each occurrence; the loop ends because the new text doesn't contain "KAO-01"
    // itself.
    for (std::size_t at; (at = cnt.find("KAO-01")) != std::string::npos;)
      cnt.replace(at, 6, "KAO\x1b[2J1");
    // 15 is the length of "Kaolinite,white". If the fixture lost that text, find would give npos
    // and replace would throw, so the setup fails instead of testing an unchanged name.
    cnt.replace(cnt.find("Kaolinite,white"), 15, "Kao\x07lin\x7fite,white");
    WriteFile(disk_.Path() / "LITVIS.CNT", cnt);
    // The name is a complete escape sequence, from ESC to the bell that ends it, followed by the
    // extension. It reaches the output because the unknown is named by its path.
    unknown_ = unknowns_.Path() / "\x1b]0;owned\x07.csv";
    fs::copy_file(kSources / "csv" / "kaolinite_beckman.csv", unknown_);
  }
  // --mixtures is included so that the mixture line, which prints sample IDs in another place than
  // the table, is covered as well.
  std::vector<std::string> Args(const char* format) const {
    return {"match", "--drive", disk_.Path().string(), "--mixtures", "--top", "3",
            "--format", format, unknown_.string()};
  }
  test::TempDir disk_, unknowns_;
  fs::path unknown_;
};

TEST_F(MatchControlBytes, ReachATerminalEscapedInEveryFieldAndFormat) {
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    // Standard error is escaped as every line is; here only the report.
    const std::string out = test::RunOnTerminal(Args(format), 200, false);
    // Looks for any one of the three raw bytes ESC, BEL and DEL. The output must hold none of
    // them, whichever field they came from.
    EXPECT_EQ(out.find_first_of(std::string("\x1b\x07\x7f", 3)), std::string::npos) << out;
    if (std::string(format) == "json") {
      // JSON's own escapes: the same text for a JSON reader.
      const nlohmann::json doc = Json(out);
      ASSERT_TRUE(doc.is_array()) << out;
      // The parsed value equals the raw name: JSON's escapes change how the bytes are written, not
      // what a reader gets.
      EXPECT_EQ(doc[0]["unknown"], unknown_.string());
      EXPECT_EQ(doc[0]["matches"][0]["sample_id"], "KAO\x1b[2J1");
      EXPECT_EQ(doc[0]["matches"][0]["name"], "Kao\x07lin\x7fite");
    } else {
      // The doubled backslashes mean that the terminal is sent the visible characters \x1b, four
      // of them, in place of the one byte.
      EXPECT_NE(out.find("\\x1b]0;owned\\x07.csv"), std::string::npos) << out;
      EXPECT_NE(out.find("KAO\\x1b[2J1"), std::string::npos) << out;
      EXPECT_NE(out.find("Kao\\x07lin\\x7fite"), std::string::npos) << out;
    }
  }
  // The mixture line names its entries' sample IDs, escaped alike.
  const std::string table = test::RunOnTerminal(Args("table"), 200, false);
  const std::size_t mixture = table.find("Mixture: ");
  ASSERT_NE(mixture, std::string::npos) << table;
  // Searches from the mixture line onwards, because the same ID also stands in the table above it
  // and would be found there.
  EXPECT_NE(table.find("KAO\\x1b[2J1", mixture), std::string::npos) << table;
}

TEST_F(MatchControlBytes, ReachAPipeAsData) {
  // The fixture's entry without a spectrum file makes the status 1.
  const test::RunResult csv = RunLitvis(Args("csv"), "");
  ASSERT_EQ(csv.status, 1) << csv.err;
  // Here the control bytes are expected unchanged: a pipe gets the text as it is stored, so that a
  // program can compare it with the catalogue. The row holds the unknown, rank 1, entry 1 and then
  // the entry's own fields.
  EXPECT_NE(csv.out.find("\r\n" + unknown_.string() + ",1,1,KAO\x1b[2J1,KAO1,Kao\x07lin\x7fite,"),
            std::string::npos)
      << csv.out;
  const test::RunResult table = RunLitvis(Args("table"), "");
  ASSERT_EQ(table.status, 1) << table.err;
  EXPECT_EQ(table.out.rfind(unknown_.string() + "\n", 0), 0u) << table.out;
  EXPECT_NE(table.out.find(" KAO\x1b[2J1 + "), std::string::npos) << table.out;
}

TEST(ExportRange, OutsideTheDataSaysSoAndWritesNoEmptyFigure) {
  test::TempDir dir;
  // Two formats are asked for together to show that they fail apart: the JSON file is still
  // written, the figure without a point is not, and the status is 1.
  test::RunResult run = RunLitvis({"export", "--entry", "1", "--format", "svg,json", "--range",
                                   "5-6", "--out", dir.Path().string()},
                                  "");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("litvis export: entry 1 (CM9): no point within --range 5-6 (the spectrum "
                         "covers 0.5"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(test::Names(dir.Path()), std::vector<std::string>{"001-CM9.json"});
  // Drawn together: the figure of no entry is not written either.
  run = RunLitvis({"export", "--entry", "1,5", "--overlay", "--format", "svg", "--range", "5-6",
                   "--out", dir.Path().string()},
                  "");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("overlay.svg is not written"), std::string::npos) << run.err;
  // The folder still holds just the file from the first run, so the refused overlay left nothing
  // behind, not even an empty drawing.
  EXPECT_EQ(test::Names(dir.Path()), std::vector<std::string>{"001-CM9.json"});
}

TEST(ExportOverlay, DrawsTheEntriesOnOneFigureInTheViewAndRangeAsked) {
  test::TempDir dir;
  const test::RunResult run =
      RunLitvis({"export", "--entry", "1,5,20", "--overlay", "--format", "svg", "--view",
                 "continuum-removed", "--range", "2.0-2.4", "--out", dir.Path().string()},
                "");
  ASSERT_EQ(run.status, 0) << run.err;
  // One file for three entries: with --overlay the entries don't get figures of their own.
  EXPECT_EQ(test::Names(dir.Path()), std::vector<std::string>{"overlay.svg"});
  const std::string svg = test::ReadBytes(dir.Path() / "overlay.svg");
  for (const char* legend : {">1 CM9<", ">5 NMNH106237<", ">20 GDS84<"}) {
    EXPECT_NE(svg.find(legend), std::string::npos) << legend;
  }
  EXPECT_NE(svg.find("Continuum removed (%)"), std::string::npos);
  // The asked view replaces the reflectance panel and isn't drawn beside it.
  EXPECT_EQ(svg.find("Reflectance (%)"), std::string::npos);
  // The wavelength axis runs over the range asked for.
  EXPECT_NE(svg.find(">2.05<"), std::string::npos);
  // A tick at 1.5 would lie outside 2.0 to 2.4 and show that the axis still covered the entries'
  // full range.
  EXPECT_EQ(svg.find(">1.5<"), std::string::npos);

  const test::RunResult refused =
      RunLitvis({"export", "--entry", "1", "--overlay", "--out", dir.Path().string()}, "");
  // Without --format there is no figure format to draw the overlay in, so the line is refused, and
  // the message names the formats that would do.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("add svg or pdf to --format"), std::string::npos);
}

}  // namespace
}  // namespace litvis
