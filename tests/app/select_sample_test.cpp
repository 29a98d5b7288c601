/*
 * Drives the sample chooser with scripted replies and checks both what it picks and what it draws.
 * A test fills a catalogue, queues its replies on the TestMachine's keyboard and only then calls
 * SelectSample, which uses up one reply per wait. The keyboard keeps the screen shown at each
 * wait, and these transcripts supply the number of waits, the row of each prompt and the text for
 * the golden files. The tabled cases cover paging and replies; the plain tests cover item layout,
 * an excessive count and repeated calls.
 */
#include "app/select_sample.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/run_time_error.h"
#include "machine/sjis.h"
#include "support/case_name.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace litvis {
namespace {

using test::TestMachine;

// Both prompts open with the same words, so a search must compare the whole text to tell one from
// the other.
constexpr std::string_view kPagePrompt =
    " *** Select number to display or enter key to next page or -1 to quit *** ";
constexpr std::string_view kFinalPrompt = " *** Select number to display or -1 to quit *** ";

// Sample IDs "ID-001" and so on, in slots 1..count.
std::unique_ptr<Catalog> NumberedCatalog(int count) {
  auto catalog = std::make_unique<Catalog>();
  for (int k = 1; k <= count; ++k) {
    std::string id = std::to_string(k);
    // Pads to three digits: 7 becomes 007, 120 stays as it is. The count must stay below 1000,
    // because for a four-digit number the unsigned 3 - 4 wraps to a huge length.
    id.insert(0, 3 - id.size(), '0');
    catalog->entries[static_cast<std::size_t>(k)].sample.sampleId = "ID-" + id;
  }
  return catalog;
}

std::string Joined(const std::vector<std::string>& screens) {
  std::string all;
  for (const std::string& screen : screens) all += screen;
  return all;
}

// The row (1..25) on which a prompt begins in a transcript screen, 0 if none.
int PromptRow(const std::string& screen, std::string_view prompt) {
  const std::vector<std::string> lines = test::golden_detail::SplitLines(screen);
  const std::string_view shown = prompt.substr(0, prompt.size() - 1);  // trailing blank dropped
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (std::string_view(lines[i]).substr(0, shown.size()) == shown) return static_cast<int>(i);
  }
  return 0;
}

struct PromptAt {
  bool page;  // the page prompt, else the final prompt
  // With 120 items, 88 fill rows 1 to 22 and the page prompt stands on 23; the other 32 fill rows
  // 1 to 8 of the next page, row 9 stays empty and the final prompt stands on 10.
  int row;
};

struct SelectCase {
  const char* name;
  std::int16_t count;
  // Holds as many replies as there are prompts; an empty string is the enter key alone.
  std::vector<std::string> replies;
  // The choice after rounding, with ties going to the even number, or -1 for quitting. A reply of
  // 40000 exceeds this type's 32767 and must be asked again, not wrapped.
  std::int16_t selection;
  std::vector<PromptAt> prompts;  // one per wait, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const SelectCase& c, std::ostream* out) { *out << c.name; }

class SelectSampleTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectSampleTest, ListsPagesAndAcceptsOnlyAChoice) {
  const SelectCase& c = GetParam();
  const std::unique_ptr<Catalog> catalog = NumberedCatalog(c.count);
  TestMachine machine;
  for (const std::string& reply : c.replies) machine.keyboard.Add(reply);
  // No case expects 99, so a call that leaves the selection unwritten fails the first check.
  std::int16_t selection = 99;
  SelectSample(machine.console, *catalog, c.count, selection);

  EXPECT_EQ(selection, c.selection);
  const std::vector<std::string>& screens = machine.keyboard.Screens();
  // Must stop the test on a mismatch, since the loop below indexes the prompts by screen number.
  ASSERT_EQ(screens.size(), c.prompts.size());
  for (std::size_t i = 0; i < screens.size(); ++i) {
    SCOPED_TRACE("wait " + std::to_string(i + 1));
    EXPECT_EQ(PromptRow(screens[i], c.prompts[i].page ? kPagePrompt : kFinalPrompt),
              c.prompts[i].row);
  }
  EXPECT_TRUE(test::MatchesGolden(std::string("select/") + c.name + ".txt", Joined(screens)));
}

// Rows of four items; the line end after the last item always comes, so a
// list ending on a full row leaves one empty row above the final prompt.
INSTANTIATE_TEST_SUITE_P(
    Catalogs, SelectSampleTest,
    ::testing::Values(
        SelectCase{"ten_entries_partial_row", 10, {"3"}, 3, {{false, 4}}},
        SelectCase{"eight_entries_empty_row", 8, {"8"}, 8, {{false, 4}}},
        SelectCase{"eighty_eight_enter_shows_final_prompt_on_row_2",
                   88,
                   {"", "-1"},
                   -1,
                   {{true, 23}, {false, 2}}},
        SelectCase{"hundred_twenty_second_page", 120, {"", "120"}, 120, {{true, 23}, {false, 10}}},
        SelectCase{
            "hundred_twenty_page_prompt_takes_entry_of_page_2", 120, {"100"}, 100, {{true, 23}}},
        SelectCase{"page_prompt_quits_with_minus_1", 120, {"-1"}, -1, {{true, 23}}},
        SelectCase{
            "page_prompt_count_plus_1_goes_on", 88, {"89", "88"}, 88, {{true, 23}, {false, 2}}},
        SelectCase{"final_prompt_restarts_on_0_minus_2_and_count_plus_1",
                   10,
                   {"0", "-2", "11", "-1"},
                   -1,
                   {{false, 4}, {false, 4}, {false, 4}, {false, 4}}},
        SelectCase{"half_rounds_down_to_even_2", 10, {"2.5"}, 2, {{false, 4}}},
        SelectCase{"half_rounds_up_to_even_4", 10, {"3.5"}, 4, {{false, 4}}},
        SelectCase{"bad_replies_are_asked_again",
                   10,
                   {"abc", "1,2", "40000", "5"},
                   5,
                   {{false, 4}, {false, 4}, {false, 4}, {false, 4}}}),
    test::CaseName());

TEST(SelectSampleListTest, ShowsOnlyTheFirst14CharactersOfTheSampleId) {
  auto catalog = std::make_unique<Catalog>();
  // The two IDs differ only in their 20th character, so after the cut the item numbers alone tell
  // them apart.
  catalog->entries[1].sample.sampleId = "ABCDEFGHIJKLMNOPQRS1";
  catalog->entries[2].sample.sampleId = "ABCDEFGHIJKLMNOPQRS2";
  TestMachine machine;
  machine.keyboard.Add("1");
  std::int16_t selection = 0;
  SelectSample(machine.console, *catalog, 2, selection);
  // Item k: k in three columns, a blank, 14 characters, a blank.
  EXPECT_EQ(machine.Row(1), "  1 ABCDEFGHIJKLMN   2 ABCDEFGHIJKLMN");
  EXPECT_TRUE(
      test::MatchesGolden("select/sample_id_cut_to_14.txt", Joined(machine.keyboard.Screens())));
}

TEST(SelectSampleListTest, NeverSplitsADoubleByteCharacterAtTheCut) {
  auto catalog = std::make_unique<Catalog>();
  // 13 single bytes, then a double-byte character across bytes 14 and 15.
  catalog->entries[1].sample.sampleId = "ABCDEFGHIJKLM" + Utf8ToSjis("石");
  TestMachine machine;
  machine.keyboard.Add("1");
  std::int16_t selection = 0;
  SelectSample(machine.console, *catalog, 1, selection);
  // Columns 1 to 4 hold the number and a blank, 5 to 17 the letters; column 18 is blank where half
  // of the character would have stood.
  EXPECT_EQ(std::string(machine.text.RowBytes(1).substr(0, 20)), "  1 ABCDEFGHIJKLM   ");
}

TEST(SelectSampleListTest, RefusesACountBeyondTheCatalogue) {
  auto catalog = std::make_unique<Catalog>();
  TestMachine machine;
  std::int16_t selection = 0;
  EXPECT_THROW(SelectSample(machine.console, *catalog, kCatalogCapacity + 1, selection),
               RunTimeError);
  // No screen was recorded, so the refusal comes before the first wait for a reply.
  EXPECT_TRUE(machine.keyboard.Screens().empty());
}

TEST(SelectSampleListTest, EachItemIs19ColumnsSoFourFillColumns1To76) {
  const std::unique_ptr<Catalog> catalog = NumberedCatalog(4);
  TestMachine machine;
  machine.keyboard.Add("-1");
  std::int16_t selection = 0;
  SelectSample(machine.console, *catalog, 4, selection);
  std::string expected;
  for (const char* item : {"  1 ID-001", "  2 ID-002", "  3 ID-003", "  4 ID-004"}) {
    expected += item;
    expected += std::string(9, ' ');  // the ID padded to 14, then the trailing blank
  }
  // Four items of 19 columns take 76, and four blanks complete the 80 columns of the row.
  expected += std::string(4, ' ');
  EXPECT_EQ(std::string(machine.text.RowBytes(1)), expected);
}

TEST(SelectSampleListTest, EveryCallStartsAfreshFromItem1) {
  const std::unique_ptr<Catalog> catalog = NumberedCatalog(120);
  TestMachine machine;
  machine.keyboard.Add("");
  // The first call uses up the enter and this 7, which is accepted on the second page although
  // item 7 was listed on the first.
  machine.keyboard.Add("7");
  machine.keyboard.Add("9");
  std::int16_t selection = 0;
  SelectSample(machine.console, *catalog, 120, selection);
  EXPECT_EQ(selection, 7);
  SelectSample(machine.console, *catalog, 120, selection);
  EXPECT_EQ(selection, 9);
  // The third wait is the first page again.
  ASSERT_EQ(machine.keyboard.Screens().size(), 3u);
  EXPECT_EQ(PromptRow(machine.keyboard.Screens()[2], kPagePrompt), 23);
  EXPECT_NE(machine.keyboard.Screens()[2].find("  1 ID-001"), std::string::npos);
}

}  // namespace
}  // namespace litvis
