// --library and litvis index as a person or a script uses them: the real
// binary, its output, its messages and its status.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "library/sqlite.h"
#include "support/files.h"
#include "support/test_support.h"
#include "support/tools.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

class LibraryCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Path() / "library";
    fs::copy(test::Fixture("sources"), root_, fs::copy_options::recursive);
    std::ofstream(root_ / "csv" / "broken.csv") << "wavelength_um,reflectance\n0.5,0.3\n0.6,x\n";
    index_ = dir_.Path() / "library.sqlite";
  }

  test::RunResult Index() const {
    return test::RunLitvis({"index", root_.string(), "--out", index_.string()}, "");
  }

  test::TempDir dir_;
  fs::path root_, index_;
};

TEST_F(LibraryCommand, ListingTheIndexEqualsListingTheFolder) {
  const test::RunResult indexed = Index();
  // One spectrum is left out, named; the others are indexed.
  EXPECT_EQ(indexed.status, 1) << indexed.err;
  EXPECT_NE(indexed.err.find("broken.csv"), std::string::npos) << indexed.err;
  EXPECT_NE(indexed.err.find("left out"), std::string::npos) << indexed.err;
  ASSERT_TRUE(fs::exists(index_));

  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--format", "json"}, {"--format", "csv"},
        {"--format", "csv", "--find", "kaol"}, {"--format", "json", "--find", "ALUNITE"},
        {"--format", "csv", "--find", "hs"}}) {
    std::vector<std::string> folderArgs = {"list", "--library", root_.string()};
    std::vector<std::string> indexArgs = {"list", "--library", index_.string()};
    folderArgs.insert(folderArgs.end(), extra.begin(), extra.end());
    indexArgs.insert(indexArgs.end(), extra.begin(), extra.end());
    const test::RunResult folder = test::RunLitvis(folderArgs, "");
    const test::RunResult index = test::RunLitvis(indexArgs, "");
    SCOPED_TRACE(extra.back());
    EXPECT_EQ(index.out, folder.out);
    EXPECT_FALSE(folder.out.empty());
    // The folder says what it left out and that it did; the index was made
    // of what could be read and says nothing.
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("broken.csv"), std::string::npos) << folder.err;
    EXPECT_EQ(index.status, 0) << index.err;
    EXPECT_EQ(index.err, "");
  }

  // Each entry is named by its reference, relative to the library's root.
  const test::RunResult json = test::RunLitvis(
      {"list", "--library", index_.string(), "--format", "json"}, "");
  const nlohmann::json list = nlohmann::json::parse(json.out);
  ASSERT_TRUE(list.is_array());
  bool kaolinite = false;
  for (const nlohmann::json& entry : list) {
    EXPECT_TRUE(entry.contains("number"));
    EXPECT_TRUE(entry.contains("sample_id"));
    EXPECT_TRUE(entry.contains("detected_minerals"));
    ASSERT_TRUE(entry.contains("reference")) << entry.dump();
    kaolinite |= entry["reference"] == "csv/kaolinite_beckman.csv";
  }
  EXPECT_TRUE(kaolinite) << json.out;
}

// A USGS library as it is published: each measured spectrum listed under
// its reference with its sample page's record, from the library's root and
// from a chapter inside it, and the same from the index made of it.
TEST_F(LibraryCommand, AUsgsLibraryIsListedWithItsSamplePages) {
  const fs::path usgs = test::Fixture("usgs_library");
  const fs::path chapter = usgs / "ASCIIdata" / "ASCIIdata_splib07a" / "ChapterM_Minerals";
  const test::RunResult whole =
      test::RunLitvis({"list", "--library", usgs.string(), "--format", "json"}, "");
  EXPECT_EQ(whole.status, 0) << whole.err;
  const nlohmann::json list = nlohmann::json::parse(whole.out);
  ASSERT_EQ(list.size(), 5u) << whole.out;  // the sensor's copy is no entry
  const std::string cm9 =
      "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt";
  bool topaz = false, kaolinite = false;
  for (const nlohmann::json& entry : list) {
    topaz |= entry["reference"].get<std::string>().find("Topaz_Glen_Cove_#6") != std::string::npos;
    if (entry["reference"] != cm9) continue;
    kaolinite = true;
    EXPECT_EQ(entry["mineral"], "Kaolinite");
    EXPECT_EQ(entry["formula"], "Al2Si2O5(OH)4");
    EXPECT_NE(entry["locality"].get<std::string>().find("Mesa Alta"), std::string::npos);
  }
  EXPECT_TRUE(kaolinite) << whole.out;
  EXPECT_TRUE(topaz) << "a '#' in a file's name is part of the name";

  const test::RunResult minerals =
      test::RunLitvis({"list", "--library", chapter.string(), "--format", "json"}, "");
  EXPECT_EQ(minerals.status, 0) << minerals.err;
  EXPECT_NE(minerals.out.find("\"" + cm9 + "\""), std::string::npos) << minerals.out;
  EXPECT_EQ(nlohmann::json::parse(minerals.out).size(), 3u);

  const test::RunResult indexed =
      test::RunLitvis({"index", chapter.string(), "--out", index_.string()}, "");
  EXPECT_EQ(indexed.status, 0) << indexed.err;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--format", "json"}, {"--format", "csv", "--find", "mesa alta"}}) {
    std::vector<std::string> folderArgs = {"list", "--library", chapter.string()};
    std::vector<std::string> indexArgs = {"list", "--library", index_.string()};
    folderArgs.insert(folderArgs.end(), extra.begin(), extra.end());
    indexArgs.insert(indexArgs.end(), extra.begin(), extra.end());
    const test::RunResult fromIndex = test::RunLitvis(indexArgs, "");
    EXPECT_EQ(fromIndex.out, test::RunLitvis(folderArgs, "").out);
    // A chapter's index keeps the library's root, and so finds its files.
    EXPECT_EQ(fromIndex.err, "");
  }
}

// The files of a directory, by name, with their bytes.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& file : fs::directory_iterator(folder)) {
    std::ifstream in(file.path(), std::ios::binary);
    files[file.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

TEST_F(LibraryCommand, ExportAndMatchReadTheIndexAsTheFolder) {
  ASSERT_EQ(Index().status, 1);
  const fs::path fromIndex = dir_.Path() / "from-index", fromFolder = dir_.Path() / "from-folder";
  const test::RunResult indexed = test::RunLitvis(
      {"export", "--library", index_.string(), "--format", "csv,json,svg,sli", "--out",
       fromIndex.string()},
      "");
  EXPECT_EQ(indexed.status, 0) << indexed.err;
  const test::RunResult folder = test::RunLitvis(
      {"export", "--library", root_.string(), "--format", "csv,json,svg,sli", "--out",
       fromFolder.string()},
      "");
  EXPECT_EQ(folder.status, 1) << folder.err;  // broken.csv, named
  EXPECT_NE(folder.err.find("broken.csv"), std::string::npos) << folder.err;
  const auto files = FilesIn(fromIndex);
  EXPECT_EQ(files, FilesIn(fromFolder));
  // No make-disk table: that is the disks' own.
  EXPECT_EQ(files.count("catalog.csv"), 0u);
  EXPECT_EQ(files.count("spectra.sli"), 1u);
  int documents = 0;
  for (const auto& [name, bytes] : files) {
    if (!name.ends_with(".json")) continue;
    ++documents;
    const nlohmann::json doc = nlohmann::json::parse(bytes);
    EXPECT_EQ(doc["reference"], doc["records"]["reference"]) << name;
    EXPECT_EQ(doc["spectrum"]["file"], doc["reference"]) << name;
    EXPECT_FALSE(doc["spectrum"]["points"]["wavelength_um"].empty()) << name;
  }
  EXPECT_GT(documents, 5);

  // The screen picture is the viewer's, which a library's entry has not.
  const test::RunResult png = test::RunLitvis(
      {"export", "--library", index_.string(), "--format", "png", "--out",
       (dir_.Path() / "png").string()},
      "");
  EXPECT_EQ(png.status, 2);
  EXPECT_NE(png.err.find("png"), std::string::npos) << png.err;

  // An unknown finds its own spectrum first, named by its reference.
  const std::string unknown =
      (test::Fixture("sources") / "ecostress" / "mineral.sulfate.alunite.hs295.txt").string();
  const test::RunResult matched = test::RunLitvis(
      {"match", "--library", index_.string(), "--format", "json", "--top", "3", unknown}, "");
  EXPECT_EQ(matched.status, 0) << matched.err;
  EXPECT_EQ(matched.err, "");
  const nlohmann::json report = nlohmann::json::parse(matched.out);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0]["matches"][0]["reference"], "ecostress/mineral.sulfate.alunite.hs295.txt")
      << matched.out;
  EXPECT_GT(report[0]["matches"][0]["score"].get<double>(), 0.99);
  const test::RunResult matchedInFolder = test::RunLitvis(
      {"match", "--library", root_.string(), "--format", "json", "--top", "3", unknown}, "");
  EXPECT_EQ(matchedInFolder.out, matched.out);
  EXPECT_EQ(matchedInFolder.status, 1);  // broken.csv, named
  EXPECT_NE(matchedInFolder.err.find("broken.csv"), std::string::npos) << matchedInFolder.err;
}

TEST_F(LibraryCommand, WhatCannotBeMeantIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::string missing = (dir_.Path() / "missing").string();
  ASSERT_EQ(Index().status, 1);
  const std::vector<Case> cases = {
      {{"list", "--library", root_.string(), "--drive", root_.string()}, 2, "not both"},
      {{"export", "--library", root_.string(), "--control-disk", "x", "--data-disk", "y", "--out",
        (dir_.Path() / "out").string()},
       2,
       "not both"},
      {{"match", "--library", missing, "x.csv"}, 2, "missing"},
      {{"list", "--library", missing}, 2, "missing"},
      {{"index", root_.string()}, 2, "--out"},
      {{"index", "--out", (dir_.Path() / "x.sqlite").string()}, 2, "name a folder"},
      {{"index", root_.string(), "--out", index_.string()}, 2, "--replace"},
      {{"index", index_.string(), "--out", (dir_.Path() / "y.sqlite").string()}, 2, "an index already"},
      {{"index", missing, "--out", (dir_.Path() / "z.sqlite").string()}, 2, "missing"},
      {{"list", "--library", index_.string(), "--find", "no such text anywhere"}, 1, ""},
  };
  for (const Case& c : cases) {
    const test::RunResult run = test::RunLitvis(c.args, "");
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.empty() ? std::string::npos : run.err.size() - 1)
        << "one line: " << run.err;
  }
  EXPECT_FALSE(fs::exists(dir_.Path() / "y.sqlite"));
  // --replace overwrites it.
  const test::RunResult replaced =
      test::RunLitvis({"index", root_.string(), "--out", index_.string(), "--replace"}, "");
  EXPECT_EQ(replaced.status, 1) << replaced.err;
}

// A folder that gives no spectrum (the wrong folder, most often) writes no
// index and leaves a good one in place, even with --replace; the spectra it
// refused are named first.
TEST_F(LibraryCommand, NoSpectrumWritesNoIndex) {
  ASSERT_EQ(Index().status, 1);
  const std::string good = test::ReadBytes(index_);
  const fs::path empty = dir_.Path() / "empty";
  const fs::path broken = dir_.Path() / "broken";
  fs::create_directories(empty);
  fs::create_directories(broken);
  std::ofstream(broken / "bad.csv") << "wavelength_um,reflectance\n0.5,0.3\n0.6,x\n";
  for (const fs::path& folder : {empty, broken}) {
    SCOPED_TRACE(folder.filename().string());
    const test::RunResult run =
        test::RunLitvis({"index", folder.string(), "--out", index_.string(), "--replace"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no spectrum read from " + folder.string() + "; nothing written to " + index_.string()),
              std::string::npos) << run.err;
    if (folder == broken) {
      EXPECT_NE(run.err.find("bad.csv"), std::string::npos) << run.err;
    }
    EXPECT_EQ(test::ReadBytes(index_), good);
  }
  const fs::path fresh = dir_.Path() / "fresh.sqlite";
  EXPECT_EQ(test::RunLitvis({"index", empty.string(), "--out", fresh.string()}, "").status, 1);
  EXPECT_FALSE(fs::exists(fresh));
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// A library with nothing in it says so, on every command that reads one,
// rather than ending with a bare status.
TEST_F(LibraryCommand, AnEmptyLibraryIsSaidSo) {
  const fs::path empty = dir_.Path() / "empty";
  fs::create_directories(empty);
  const fs::path unknown = test::Fixture("sources") / "csv" / "kaolinite_beckman.csv";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"export", "--out", (dir_.Path() / "out").string()},
        {"match", unknown.string()}}) {
    std::vector<std::string> line = args;
    line.insert(line.begin() + 1, {"--library", empty.string()});
    const test::RunResult run = test::RunLitvis(line, "");
    EXPECT_NE(run.err.find("litvis " + args[0] + ": no spectrum read from " + empty.string()), std::string::npos)
        << args[0] << ": " << run.err;
  }
}

// The index holds match's calibration unless told not to; match over it
// works either way.
TEST_F(LibraryCommand, TheCalibrationIsLeftOutWhenAskedTo) {
  const auto holdsCalibration = [](const fs::path& index) {
    SqliteDatabase db = SqliteDatabase::Open(index.string(), SqliteMode::kReadOnly);
    SqliteStatement count = db.Prepare(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'match_calibration'");
    return count.Step() && count.Integer(0) == 1;
  };
  const fs::path without = dir_.Path() / "without.sqlite";
  ASSERT_EQ(Index().status, 1);
  ASSERT_EQ(test::RunLitvis({"index", root_.string(), "--out", without.string(), "--no-calibration"},
                            "")
                .status,
            1);
  EXPECT_TRUE(holdsCalibration(index_));
  EXPECT_FALSE(holdsCalibration(without));
  const std::string unknown =
      (test::Fixture("sources") / "ecostress" / "mineral.sulfate.alunite.hs295.txt").string();
  const test::RunResult with = test::RunLitvis(
      {"match", "--library", index_.string(), "--format", "json", unknown}, "");
  const test::RunResult fitted = test::RunLitvis(
      {"match", "--library", without.string(), "--format", "json", unknown}, "");
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(fitted.out, with.out);
}

// match --sensor over an index made with that sensor takes its values and
// its confidence calibration from the index and says what it says over one
// made without, where both are worked out on the run; over a --range too,
// where the stored calibration (of the whole range) does not apply.
TEST_F(LibraryCommand, AnIndexAtASensorsBandsMatchesAsConvolvedAtRunTime) {
  const fs::path plain = dir_.Path() / "plain.sqlite";
  ASSERT_EQ(test::RunLitvis({"index", root_.string(), "--no-calibration", "--out", plain.string()}, "").status, 1);
  const test::RunResult indexed = test::RunLitvis(
      {"index", "--sensor", "worldview3", root_.string(), "--sensor", "ASTER", "--out", index_.string()}, "");
  EXPECT_EQ(indexed.status, 1) << indexed.err;  // the broken file, as always
  const std::string unknown =
      (test::Fixture("sources") / "ecostress" / "mineral.sulfate.alunite.hs295.txt").string();
  for (const char* sensor : {"worldview3", "aster", "sentinel2"}) {
    SCOPED_TRACE(sensor);
    const test::RunResult stored = test::RunLitvis(
        {"match", "--library", index_.string(), "--sensor", sensor, "--format", "json", unknown}, "");
    const test::RunResult convolved = test::RunLitvis(
        {"match", "--library", plain.string(), "--sensor", sensor, "--format", "json", unknown}, "");
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.out, convolved.out);
    EXPECT_NE(stored.out.find("\"sensor\""), std::string::npos);
    const test::RunResult ranged = test::RunLitvis(
        {"match", "--library", index_.string(), "--sensor", sensor, "--range", "0.5-2.3", "--format", "json",
         unknown},
        "");
    const test::RunResult rangedPlain = test::RunLitvis(
        {"match", "--library", plain.string(), "--sensor", sensor, "--range", "0.5-2.3", "--format", "json",
         unknown},
        "");
    EXPECT_EQ(ranged.status, 0) << ranged.err;
    EXPECT_EQ(ranged.out, rangedPlain.out);
  }
  const test::RunResult unknownSensor = test::RunLitvis(
      {"index", root_.string(), "--sensor", "nosuch", "--out", (dir_.Path() / "x.sqlite").string()}, "");
  EXPECT_EQ(unknownSensor.status, 2);
  EXPECT_NE(unknownSensor.err.find("nosuch"), std::string::npos) << unknownSensor.err;
  EXPECT_FALSE(fs::exists(dir_.Path() / "x.sqlite"));
}

// sqlite3, the database's own tool, opens the index and finds it sound,
// its full-text index too (built beside and copied in), and finds a text
// by its trigrams as the schema's page shows.
TEST_F(LibraryCommand, SqliteReadsTheIndex) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
    LITVIS_SKIP_WITHOUT_TOOL() << "sqlite3 is missing: the index is not checked by SQLite's own tool";
  }
  ASSERT_EQ(Index().status, 1);
  const fs::path sql = dir_.Path() / "check.sql";
  const fs::path out = dir_.Path() / "check.txt";
  std::ofstream(sql) << "PRAGMA integrity_check;\nSELECT count(*) FROM records;\n"
                        "SELECT count(*) FROM search WHERE search MATCH "
                        "'\"alu\" AND \"lun\" AND \"uni\" AND \"nit\" AND \"ite\"';\n";
  const std::string command = "sqlite3 -readonly '" + index_.string() + "' < '" + sql.string() +
                              "' > '" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // FTS5's own check writes, so it runs on a copy.
  const fs::path copy = dir_.Path() / "copy.sqlite";
  fs::copy_file(index_, copy);
  const std::string check = "sqlite3 '" + copy.string() +
                            "' \"INSERT INTO search(search) VALUES('integrity-check')\" >> '" +
                            out.string() + "' 2>&1";
  ASSERT_EQ(std::system(check.c_str()), 0);
  std::ifstream in(out);
  std::string ok, records, found, rest;
  std::getline(in, ok);
  std::getline(in, records);
  std::getline(in, found);
  EXPECT_FALSE(std::getline(in, rest)) << rest;  // the full-text check says nothing when sound
  EXPECT_EQ(ok, "ok");
  EXPECT_GT(std::stoi(records), 5);
  EXPECT_GE(std::stoi(found), 1);
}

}  // namespace
}  // namespace litvis
