// --library and litvis index as a person or a script uses them: the real
// binary, its output, its messages and its status.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/test_support.h"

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

  for (const std::vector<std::string> extra :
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

// sqlite3, the database's own tool, opens the index and finds it sound.
TEST_F(LibraryCommand, SqliteReadsTheIndex) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sqlite3 is missing: the index is not checked by SQLite's own tool";
  }
  ASSERT_EQ(Index().status, 1);
  const fs::path sql = dir_.Path() / "check.sql";
  const fs::path out = dir_.Path() / "check.txt";
  std::ofstream(sql) << "PRAGMA integrity_check;\nSELECT count(*) FROM records;\n"
                        "SELECT count(*) FROM search WHERE search MATCH 'alunite';\n";
  const std::string command = "sqlite3 -readonly '" + index_.string() + "' < '" + sql.string() +
                              "' > '" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string ok, records, found;
  std::getline(in, ok);
  std::getline(in, records);
  std::getline(in, found);
  EXPECT_EQ(ok, "ok");
  EXPECT_GT(std::stoi(records), 5);
  EXPECT_GE(std::stoi(found), 1);
}

}  // namespace
}  // namespace litvis
