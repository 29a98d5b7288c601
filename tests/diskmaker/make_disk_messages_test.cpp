// What make-disk says when it is done, and the comments --auto writes: the
// real binary run from a folder of its own, on relative paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

// The expected line is stored without its line end; the test appends "\n" and compares the whole
// standard output, so one extra line there fails the case.
struct SummaryCase {
  const char* name;
  std::vector<std::string> args;  // after make-disk, run in a folder holding lib/
  const char* line;
};

class MakeDiskSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(MakeDiskSummary, CountsInTheRightFormAndNamesTheDisksAsGiven) {
  test::TempDir dir;
  fs::create_directory(dir.Path() / "lib");
  fs::copy_file(test::Fixture("sources/csv/kaolinite_beckman.csv"),
                dir.Path() / "lib" / "kaolinite_beckman.csv");
  test::WriteFile(dir.Path() / "one.csv",
            "sample.sampleId,lab.measurementId,spectrum.file\r\nK1,K1,kaolinite_beckman.csv\r\n");
  std::vector<std::string> args = {"make-disk"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto run = test::RunLitvis(args, "", dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(GetParam().line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    OneEntry, MakeDiskSummary,
    ::testing::Values(
        SummaryCase{
            "FromATable",
            {"--catalog", "one.csv", "--library", "lib", "--control-disk", "c", "--data-disk", "d"},
            "litvis make-disk: 1 entry (1 record) on c, 1 spectrum and 1 wavelength table on d"},
        SummaryCase{
            "Auto",
            {"--auto", "--library", "lib", "--control-disk", "c/", "--data-disk", "./d"},
            "litvis make-disk: 1 entry (1 record) on c, 1 spectrum and 1 wavelength table on d"},
        SummaryCase{
            "AutoSplitIntoImages",
            {"--auto", "--split", "--library", "lib", "--control-disk", "out/c.hdm", "--data-disk",
             "out/d"},
            "litvis make-disk: 1 entry (1 record) on out/c-1.hdm, 1 spectrum and 1 wavelength "
            "table on out/d-1"}),
    test::CaseName());

struct CommentCase {
  const char* name;
  const char* description;
  const char* comment;  // as --auto writes it
};

class AutoComment : public ::testing::TestWithParam<CommentCase> {};

// The comment stands from column 15 of its caption row and the absorption
// table's heading from column 59: 43 columns leave one blank between them.
TEST_P(AutoComment, EndsAtAWordWithAColumnFreeBeforeTheTable) {
  test::TempDir dir;
  fs::create_directory(dir.Path() / "lib");
  std::string source =
      test::ReadBytes(test::Fixture("sources/ecostress/mineral.silicate.kaolinite.cm9.txt"));
  const std::size_t start = source.find("Description: ");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = source.find('\n', start);
  source.replace(start, end - start, std::string("Description: ") + GetParam().description);
  test::WriteFile(dir.Path() / "lib" / "kaolinite.txt", source);
  const auto run = test::RunLitvis({"make-disk", "--auto", "--library", "lib", "--control-disk",
                                    "c", "--data-disk", "d", "--write-catalog", "t.csv"},
                                   "", dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string table = test::ReadBytes(dir.Path() / "t.csv");
  const std::string row = table.substr(table.find("\r\n") + 2);
  const std::string comment = row.substr(row.rfind(',') + 1, row.size() - row.rfind(',') - 3);
  EXPECT_EQ(comment, GetParam().comment);
  EXPECT_LE(comment.size(), 43u);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, AutoComment,
    ::testing::Values(
        CommentCase{"ShortKeptWhole", "Kaolinite CM9 well ordered", "Kaolinite CM9 well ordered"},
        CommentCase{"FortyThreeKeptWhole", "Kaolinite CM9 well ordered from Mesa Alta 1",
                    "Kaolinite CM9 well ordered from Mesa Alta 1"},
        CommentCase{"FortyFourLosesItsLastWord", "Kaolinite CM9 well ordered from Mesa Alta 12",
                    "Kaolinite CM9 well ordered from Mesa Alta"},
        CommentCase{"LongCutAtTheLastWholeWord",
                    "Kaolinite CM9 well ordered from Mesa Alta New Mexico written by hand",
                    "Kaolinite CM9 well ordered from Mesa Alta"},
        CommentCase{"WordEndingAtColumnFortyThree",
                    "Kaolinite CM9 well ordered from Mesa Altaxy more words",
                    "Kaolinite CM9 well ordered from Mesa Altaxy"},
        CommentCase{"OneLongWordIsCutShort", "Kaolinite_CM9_well_ordered_from_Mesa_Alta_New_Mexico",
                    "Kaolinite_CM9_well_ordered_from_Mesa_Alta_N"}),
    test::CaseName());

}  // namespace
}  // namespace litvis
