// export --min-depth and --merge-within: which bands the JSON and the
// .bands.csv list, held against the full table the default export writes,
// for every entry of the bundled disks; the figures stay the screen's.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

// The row is kept as text so that a comparison covers every column; the two parsed numbers serve
// only to repeat the selection.
struct Band {
  std::string row;  // the whole CSV row
  double wavelength = 0;
  double depth = 0;
};

// Cells are split at plain commas, and cells 2 and 3 (from 0) are taken as wavelength and depth. A
// row with too few cells or with text in place of a number throws, which fails the test; a file
// with only its header gives no bands.
std::vector<Band> BandsOf(const fs::path& csv) {
  std::vector<Band> bands;
  std::istringstream in(test::ReadBytes(csv));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    bands.push_back({line, std::stod(cells.at(2)), std::stod(cells.at(3))});
  }
  return bands;
}

// The selection as a reader would make it from the full table, which lists
// the deepest band first.
std::vector<Band> Selected(const std::vector<Band>& all, double minDepth, double within) {
  // Each band is held only against those already kept, which are deeper. A dropped band shadows
  // nothing: with 0.03 and wavelengths 1.40, 1.42, 1.44 in order of depth, 1.42 falls to 1.40, but
  // 1.44 is 0.04 away from 1.40 and stays.
  std::vector<Band> kept;
  for (const Band& band : all) {
    if (band.depth < minDepth) continue;
    bool near = false;
    for (const Band& k : kept) near = near || std::abs(band.wavelength - k.wavelength) <= within;
    if (!near) kept.push_back(band);
  }
  return kept;
}

// EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
// returns a path.
fs::path Export(const fs::path& out, std::vector<std::string> more) {
  std::vector<std::string> args = {"export", "--format", "csv,json,svg", "--out", out.string()};
  args.insert(args.end(), more.begin(), more.end());
  const auto run = test::RunLitvis(args, "");
  EXPECT_EQ(run.status, 0) << run.err;
  return out;
}

struct SelectionCase {
  const char* name;
  std::vector<std::string> args;
  // These two repeat for Selected() what args tells the program, so they must change together. -1
  // for within turns merging off, as no distance is that small.
  double minDepth;
  double within;
};

class ExportedBandSelection : public ::testing::TestWithParam<SelectionCase> {
 protected:
  // The full export is made once and shared; each case writes to a subfolder under its own name,
  // so case names must differ from each other and from "all".
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    Export(dir_->Path() / "all", {});
  }
  static void TearDownTestSuite() { delete dir_; }
  static test::TempDir* dir_;
};
test::TempDir* ExportedBandSelection::dir_ = nullptr;

TEST_P(ExportedBandSelection, ListsWhatTheFullTableGivesAndKeepsTheFigures) {
  const SelectionCase& c = GetParam();
  const fs::path all = dir_->Path() / "all";
  const fs::path some = Export(dir_->Path() / c.name, c.args);
  int files = 0;
  std::size_t left = 0, total = 0;
  for (const auto& item : fs::directory_iterator(all)) {
    const std::string name = item.path().filename().string();
    if (!name.ends_with(".bands.csv")) continue;
    ++files;
    const std::string stem = name.substr(0, name.size() - std::string(".bands.csv").size());
    const std::vector<Band> expected = Selected(BandsOf(item.path()), c.minDepth, c.within);
    const std::vector<Band> got = BandsOf(some / name);
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].row, expected[i].row) << name;
    // The JSON lists the same bands, with the table's own ranks.
    const auto doc = nlohmann::json::parse(test::ReadBytes(some / (stem + ".json")));
    ASSERT_EQ(doc["bands"].size(), expected.size()) << stem;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Ranks are not counted anew after a selection: if the second band is dropped, the ranks run
      // 1, 3.
      EXPECT_EQ(std::to_string(doc["bands"][i]["rank"].get<int>()),
                expected[i].row.substr(0, expected[i].row.find(',')))
          << stem;
    }
    EXPECT_EQ(test::ReadBytes(some / (stem + ".svg")), test::ReadBytes(all / (stem + ".svg"))) << stem;
    left += got.size();
    total += BandsOf(item.path()).size();
  }
  // A fixed count keeps the loop from passing because it found no tables.
  EXPECT_EQ(files, 62);
  if (c.args.empty()) {
    EXPECT_EQ(left, total);
  } else {
    // Without this, a disk set on which the options drop nothing would prove nothing.
    EXPECT_LT(left, total) << "the selection left every band in";
  }
}

INSTANTIATE_TEST_SUITE_P(
    BundledDisks, ExportedBandSelection,
    ::testing::Values(SelectionCase{"Default", {}, -1, -1},
                      SelectionCase{"MinDepth", {"--min-depth", "10"}, 10, -1},
                      SelectionCase{"MergeWithin", {"--merge-within", "0.03"}, -1, 0.03},
                      SelectionCase{"Both", {"--min-depth=5", "--merge-within=0.025"}, 5, 0.025}),
    test::CaseName());

// Kaolinite's doublet: the 1.415 um band goes into the deeper 1.397 one.
TEST(ExportedBandSelection, KaoliniteDoubletBecomesOneBand) {
  test::TempDir out;
  Export(out.Path(), {"--entry", "1", "--merge-within", "0.02"});
  std::vector<std::string> wavelengths;
  for (const Band& band : BandsOf(out.Path() / "001-CM9.bands.csv")) {
    const std::string row = band.row;
    // Takes five characters after the second comma, so a wavelength cell is cut to the form 1.397.
    wavelengths.push_back(row.substr(row.find(',', row.find(',') + 1) + 1, 5));
  }
  // The deeper band must be there too; the next check alone would also pass on an empty table.
  EXPECT_NE(std::find(wavelengths.begin(), wavelengths.end(), "1.397"), wavelengths.end());
  EXPECT_EQ(std::find(wavelengths.begin(), wavelengths.end(), "1.415"), wavelengths.end());
}

}  // namespace
}  // namespace litvis
