// The text screens as a user meets them: the real program in transcript mode
// on small control disks (tests/fixtures/e2e, written by make_fixtures.py),
// its screens compared with expected screens in tests/golden/e2e.
//
// None of the disks carries spectrum files: a run that gets past an entry's
// record pages ends with "File not found", which also names the entry that
// was chosen. End of input ends a run the way the user would, with status 0.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden.h"
#include "support/test_support.h"

namespace litvis {
namespace {

using test::Fixture;
using test::MatchesGolden;
using test::RunLitvis;
using test::SplitScreens;

std::vector<std::string> Args(const std::filesystem::path& disk) {
  return {"--display", "transcript", "--drive", disk.string()};
}

std::filesystem::path Disk(const std::string& name) { return Fixture("e2e") / name; }

struct Session {
  test::RunResult result;
  std::vector<std::string> screens;
};

Session RunOn(const std::filesystem::path& disk, const std::string& input) {
  Session run{RunLitvis(Args(disk), input), {}};
  run.screens = SplitScreens(run.result.out);
  return run;
}

// Row r of a transcript screen: 0 is its header line, 1..25 the screen rows.
std::string Row(const std::string& screen, int r) {
  std::size_t pos = 0;
  for (int i = 0; i < r; ++i) pos = screen.find('\n', pos) + 1;
  return screen.substr(pos, screen.find('\n', pos) - pos);
}

// A screen without its header line, whose number differs from run to run.
std::string Body(const std::string& screen) { return screen.substr(screen.find('\n') + 1); }

// Screens first..last (from 0) of a run, as one text.
std::string Screens(const Session& run, std::size_t first, std::size_t last) {
  std::string text;
  for (std::size_t i = first; i <= last && i < run.screens.size(); ++i) text += run.screens[i];
  return text;
}

// --- Banner, progress line and disk-swap prompt ----------------------------

struct BannerCase {
  const char* disk;
  const char* golden;
};

class TextScreensBannerE2eTest : public ::testing::TestWithParam<BannerCase> {};

TEST_P(TextScreensBannerE2eTest, BannerWithProgressLineThenDiskSwapPrompt) {
  const Session run = RunOn(Disk(GetParam().disk), "");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.screens.size(), 1u) << run.result.out;
  EXPECT_TRUE(MatchesGolden(GetParam().golden, run.screens[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Disks, TextScreensBannerE2eTest,
    ::testing::Values(
        // No progress line at all: the prompt stands right under the banner.
        BannerCase{"single", "e2e/banner_single_record_prompt_on_row_16.txt"},
        // Eight records: the line last shows 7, the slot filled before the 8th.
        BannerCase{"list8", "e2e/banner_progress_shows_slot_before_last_record.txt"},
        // Three records of one sample, then another: 1 is shown before each
        // of records 2 to 4, so the line ends at 1 for four records.
        BannerCase{"merged_runs", "e2e/banner_merged_run_repeats_progress_number.txt"},
        // 130 distinct IDs: loading stops with slot 120 filled.
        BannerCase{"distinct130", "e2e/banner_130_distinct_ids_progress_ends_at_119.txt"}),
    [](const auto& info) { return std::string(info.param.disk); });

// --- The selection list -----------------------------------------------------

TEST(TextScreensE2eTest, EightEntriesLeaveOneEmptyRowBeforeTheFinalPrompt) {
  const Session run = RunOn(Disk("list8"), "\n-1\n");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.screens.size(), 2u) << run.result.out;
  EXPECT_TRUE(MatchesGolden("e2e/list_8_entries_empty_row_prompt_on_row_4.txt", run.screens[1]));
}

TEST(TextScreensE2eTest, TenEntriesIdsCutTo14AndNonChoicesRestartTheList) {
  // 0, -2 and 11 (count + 1) at the final prompt each show the list again
  // from item 1; -1 ends the run.
  const Session run = RunOn(Disk("list10"), "\n0\n-2\n11\n-1\n");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.screens.size(), 5u) << run.result.out;
  EXPECT_TRUE(MatchesGolden("e2e/list_10_entries_partial_row_ids_cut_to_14.txt", run.screens[1]));
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(Body(run.screens[i]), Body(run.screens[1])) << "screen after reply " << i - 1;
  }
}

TEST(TextScreensE2eTest, EightyEightEntriesEnterAtPagePromptShowsFinalPromptOnRow2) {
  // Enter at the page prompt: a cleared screen, one empty row, the final
  // prompt. 89 (count + 1) there starts again at page 1.
  const Session run = RunOn(Disk("list88"), "\n\n89\n-1\n");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.screens.size(), 4u) << run.result.out;
  EXPECT_TRUE(MatchesGolden("e2e/list_88_entries_page_prompt_then_final_prompt_on_row_2.txt",
                            Screens(run, 1, 2)));
  EXPECT_EQ(Body(run.screens[3]), Body(run.screens[1]));
}

TEST(TextScreensE2eTest, HundredTwentyEntriesTwoPagesAndAnEntryOfPage2ChosenOnPage1) {
  // The disk of 130 distinct IDs: page 2 ends with entry 120, and nothing
  // tells of the ten records left unread. Enter shows page 2; 0 at its
  // final prompt starts again at page 1, where 100 is taken at once and its
  // record pages follow.
  const Session run = RunOn(Disk("distinct130"), "\n\n0\n100\n");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.screens.size(), 5u) << run.result.out;
  EXPECT_TRUE(MatchesGolden("e2e/list_120_entries_two_pages.txt", Screens(run, 1, 2)));
  EXPECT_EQ(Body(run.screens[3]), Body(run.screens[1]));
  EXPECT_EQ(Row(run.screens[4], 1).substr(0, 13), "Sample record");
  // The 20-character ID at full width, then the blanks up to column 40.
  EXPECT_EQ(Row(run.screens[4], 2).substr(0, 39), "  Sample ID      D-100" + std::string(17, ' '));
}

TEST(TextScreensE2eTest, HalvesAtTheFinalPromptRoundToTheEvenEntry) {
  struct Case {
    const char* reply;
    const char* sampleId;
    const char* missingFile;
  };
  for (const Case& c : {Case{"2.5", "E10-002", "b:M2.ref"}, Case{"3.5", "E10-004", "b:M4.ref"}}) {
    // The entry's pages (two of them) are passed with Enter; its spectrum is
    // not on the disk.
    const Session run = RunOn(Disk("list10"), std::string("\n") + c.reply + "\n\n\n\n");
    EXPECT_EQ(run.result.status, 1) << c.reply;
    EXPECT_EQ(run.result.err, std::string("litvis: File not found in ") + c.missingFile + "\n");
    // Banner, list, two record pages, the report.
    ASSERT_EQ(run.screens.size(), 5u) << run.result.out;
    EXPECT_EQ(Row(run.screens[2], 2).substr(0, 24), std::string("  Sample ID      ") + c.sampleId)
        << c.reply;
    // The report takes the bottom rows; the held last page stays readable.
    const std::string& report = run.screens[4];
    EXPECT_EQ(Row(report, 1), Row(run.screens[3], 1));
    EXPECT_EQ(Row(report, 24), std::string("File not found in ") + c.missingFile);
    EXPECT_EQ(Row(report, 25), "Hit any key to return to system");
  }
}

// --- Record pages -----------------------------------------------------------

TEST(TextScreensE2eTest, RecordPagesOfAMergedShiftJisEntryOverThreePagesWithFinalHold) {
  // Every amount present: the sample and lab groups fill column 1, the
  // chemical group column 40; page 2 holds the mineral and most of the X-ray
  // group; page 3 the three detected minerals of the run, in file order,
  // held by the final prompt. End of input at the hold ends the run.
  const Session run = RunOn(Disk("merged_runs"), "\n1\n\n\n");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.screens.size(), 5u) << run.result.out;
  EXPECT_TRUE(
      MatchesGolden("e2e/record_pages_shift_jis_entry_three_pages.txt", Screens(run, 2, 4)));
  // The Shift-JIS bytes of the file come out as the characters they encode.
  EXPECT_EQ(Row(run.screens[2], 3).substr(0, 41), "  Sample name    花崗岩（黒雲母）");
  EXPECT_EQ(Row(run.screens[2], 8).substr(0, 44), "  Locality       群馬県吾妻郡草津町");
}

// --- Error reports ----------------------------------------------------------

struct ErrorCase {
  const char* disk;  // nullptr: a disk without a control file
  const char* message;
  const char* golden;
};

class TextScreensErrorE2eTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TextScreensErrorE2eTest, ReportWaitsForAKeyAndEndsWithStatus1) {
  const ErrorCase& c = GetParam();
  test::TempDir empty;
  const Session run = RunOn(c.disk != nullptr ? Disk(c.disk) : empty.Path(), "\n");
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.err, std::string("litvis: ") + c.message + " in b:litvis.cnt\n");
  ASSERT_EQ(run.screens.size(), 1u) << run.result.out;
  EXPECT_TRUE(MatchesGolden(c.golden, run.screens[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Disks, TextScreensErrorE2eTest,
    ::testing::Values(
        // An empty line after the last record begins a record that never comes.
        ErrorCase{"past_end", "Input past end of file", "e2e/error_input_past_end_of_file.txt"},
        // 40000 in the second record's latitude degrees.
        ErrorCase{"overflow", "Overflow", "e2e/error_overflow.txt"},
        // 12.5% in the second record's longitude degrees.
        ErrorCase{"type_mismatch", "Type mismatch", "e2e/error_type_mismatch.txt"},
        ErrorCase{nullptr, "File not found", "e2e/error_file_not_found.txt"}),
    [](const auto& info) {
      return std::string(info.param.disk != nullptr ? info.param.disk : "no_control_file");
    });

}  // namespace
}  // namespace litvis
