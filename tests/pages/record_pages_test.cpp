/*
 * Checks what ShowRecordPages puts on screen for one catalogue entry: which lines appear, where
 * they fall in the two columns of 23 rows, and how often it waits for a key. Builder functions
 * vary FullEntry, and a fixture stores the result in slot 7, queues the replies and runs the
 * pages. PageKeyboard copies the text screen at each wait, and LinesOf and LinesAfter turn the
 * copies into lists in reading order. One suite compares whole screens with golden files; the
 * other tests check chosen lines, byte widths, totals and refused slots.
 */
#include "pages/record_pages.h"

#include <gtest/gtest.h>

#include <functional>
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

// A keyboard that also keeps the raw text screen (Shift-JIS bytes) of every
// wait, for checks by row and column.
class PageKeyboard : public test::ScriptedFrontend {
 public:
  // The copy is taken before the base class handles the read, so it shows the page as it stood at
  // the prompt, without the reply. The base class call is still needed for the scripted replies
  // and the Screens() list.
  bool ReadLine(const ScreenView& view, LineEditor& editor) override {
    pages.push_back(view.text);
    return ScriptedFrontend::ReadLine(view, editor);
  }
  std::vector<TextScreen> pages;
};

// Members are initialised in declaration order, and console is built from the three above it, so
// it has to stay last.
struct PageMachine {
  TextScreen text;
  GraphicsPlane graphics;
  PageKeyboard keyboard;
  Console console{text, graphics, keyboard};
};

// The text of the line that starts at (row, column), up to the end of its
// column, trailing blanks dropped.
std::string LineAt(const TextScreen& page, int row, int column) {
  // Columns count from 1 and string offsets from 0. The first column is 39 bytes wide (1 to 39)
  // and the second 41 (40 to 80), so text running past column 39 would be cut here.
  std::string line(
      page.RowBytes(row).substr(static_cast<std::size_t>(column - 1), column == 1 ? 39 : 41));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Every line of the pages in reading order: column 1, then column 40.
std::vector<std::string> LinesOf(const std::vector<TextScreen>& pages) {
  std::vector<std::string> lines;
  for (const TextScreen& page : pages) {
    for (int column : {1, 40}) {
      // Rows stop at 23 because row 24 holds the prompt. Each page therefore adds exactly 46
      // lines, empty ones included.
      for (int row = 1; row <= 23; ++row) lines.push_back(LineAt(page, row, column));
    }
  }
  return lines;
}

// The lines that follow the first line equal to `after`, as many as asked.
std::vector<std::string> LinesAfter(const std::vector<std::string>& lines, const std::string& after,
                                    std::size_t howMany) {
  // The first match wins, so the anchor should be a line that occurs once, such as the chemical
  // group's "Fused bead" parameter; "Parameter" alone is a label in three groups.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == after) {
      const std::size_t end = std::min(lines.size(), i + 1 + howMany);
      return {lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
              lines.begin() + static_cast<std::ptrdiff_t>(end)};
    }
  }
  // A missing anchor gives an empty list, which fails any comparison that expects lines.
  return {};
}

// An entry with every text field, every amount and both positions.
CatalogEntry FullEntry() {
  // Shown in full, this entry takes 95 lines: sample 12, lab 9, chemical 22, mineral 37, X-ray 11
  // and four empty rows between groups. At 46 lines a page that is two page breaks and the final
  // hold, hence three waits.
  CatalogEntry e;
  SampleRecord& s = e.sample;
  s.sampleId = "JB-1a basalt";
  s.sampleName = "Basalt";
  s.color = "Dark gray";
  s.samplingDate = "1985/06/12";
  s.nation = "Japan";
  s.prefecture = "Nagasaki";
  s.locality = "Sasebo";
  s.latitudeDeg = 33;
  s.latitudeMin = 10.25f;
  s.longitudeDeg = 129;
  s.longitudeMin = 43.5f;
  s.sampleShape = "Chip";
  s.alteration = "Fresh";

  LabMeasurementRecord& lab = e.lab;
  lab.measurementId = "R0001";
  lab.sampleId = "JB-1a";
  lab.date = "1987/02/03";
  lab.equipment = "SPECTRO-1";
  lab.reference = "Halon";
  lab.parameter = "0.5-2.6um";
  lab.treatment = "Dried 110C";
  lab.lamp = "Tungsten";

  ChemicalRecord& chem = e.chemical;
  chem.measurementId = "C0001";
  chem.sampleId = "JB-1a";
  chem.date = "1986/11/20";
  chem.equipment = "XRF";
  chem.parameter = "Fused bead";
  // Element 0 is a filler, so that the index in this table equals the slot number in
  // chemicalValues.
  const float values[21] = {0,     52.16f, 1.29f, 14.51f, 2.52f, 6.07f, 0.15f,
                            7.75f, 9.23f,  2.73f, 1.42f,  0.26f, 0.01f, 5.0f,
                            5.0f,  0.82f,  0.5f,  3.0f,   3.0f,  0.9f,  0.05f};
  for (std::size_t k = 1; k <= 20; ++k) chem.chemicalValues[k] = values[k];

  MineralRecord& min = e.mineral;
  min.sampleId = "JB-1a";
  min.chemicalRecord = "C0001";
  // Runs from 0.75 in slot 1 to 8.25 in slot 31. The quarters are exact in a float, and since no
  // two slots are equal, a mixed-up slot shows in the output.
  for (std::size_t k = 1; k <= 31; ++k) min.mineralValues[k] = 0.5f + static_cast<float>(k) / 4.0f;
  min.condition = "Powder";
  min.comment = "Reference rock";

  XrayRecord& x = e.xray;
  x.measurementId = "X0001";
  x.sampleId = "JB-1a";
  x.date = "1986/12/01";
  x.equipment = "XRD";
  x.parameter = "CuKa 30kV";
  x.treatment = "None";
  x.detectedCount = 3;
  x.detectedMinerals[1] = "Plagioclase";
  x.detectedMinerals[2] = "Augite";
  x.detectedMinerals[3] = "Olivine";
  return e;
}

// Only the text fields: every amount and position is zero.
CatalogEntry BareEntry(std::int16_t detectedCount) {
  CatalogEntry e = FullEntry();
  // The minutes keep their values from FullEntry; zero degrees are enough to hide a position line.
  e.sample.latitudeDeg = 0;
  e.sample.longitudeDeg = 0;
  e.chemical.chemicalValues.fill(0);
  e.mineral.mineralValues.fill(0);
  e.xray.detectedCount = detectedCount;
  for (std::int16_t k = 1; k <= detectedCount; ++k) {
    e.xray.detectedMinerals[static_cast<std::size_t>(k)] = "Mineral " + std::to_string(k);
  }
  return e;
}

// The entry is given as a function, so it is built when the test runs and not when the suite is
// registered.
struct PagesCase {
  const char* name;
  std::function<CatalogEntry()> entry;
  std::size_t waits;  // page prompts, the final hold included
};

void PrintTo(const PagesCase& c, std::ostream* out) { *out << c.name; }

class ShowRecordPagesTest : public ::testing::TestWithParam<PagesCase> {
 protected:
  // Shows the case's entry from slot 7 and answers every prompt with Enter.
  void Show(const PagesCase& c) {
    catalog_ = std::make_unique<Catalog>();
    catalog_->entries[7] = c.entry();
    // One reply for each expected prompt, queued before the pages run. The tests compare the
    // number of waits afterwards.
    for (std::size_t i = 0; i < c.waits; ++i) machine_.keyboard.Add("");
    PagePosition position;
    ShowRecordPages(machine_.console, position, *catalog_, 7);
  }

  std::unique_ptr<Catalog> catalog_;
  PageMachine machine_;
};

// The case name is also the golden file name, so renaming a case means renaming its file. The
// screens of all waits are joined into one text, which makes a page break in the wrong place show
// up as a difference.
TEST_P(ShowRecordPagesTest, MatchesTheExpectedPages) {
  const PagesCase& c = GetParam();
  Show(c);
  EXPECT_EQ(machine_.keyboard.pages.size(), c.waits);
  std::string all;
  for (const std::string& screen : machine_.keyboard.Screens()) all += screen;
  EXPECT_TRUE(test::MatchesGolden(std::string("pages/") + c.name + ".txt", all));
}

// The slots zeroed in the loop are the eleven that make up the total. FeO (slot 5) and H2O+ (slot
// 15) keep their amounts and show that lines outside the sum still appear.
CatalogEntry ZeroChemicalSum() {
  CatalogEntry e = FullEntry();
  for (std::size_t k : {1, 2, 3, 4, 7, 8, 9, 10, 11, 19, 20}) e.chemical.chemicalValues[k] = 0;
  e.chemical.chemicalValues[12] = 0;   // S
  e.chemical.chemicalValues[16] = -1;  // H2O-
  return e;
}

CatalogEntry DiasporeAndThernarditeOnly() {
  CatalogEntry e = FullEntry();
  e.mineral.mineralValues.fill(0);
  e.mineral.mineralValues[13] = 40;
  e.mineral.mineralValues[17] = 10;
  return e;
}

// Each position fails on a different part: the latitude has zero minutes, the longitude negative
// degrees.
CatalogEntry HiddenPositions() {
  CatalogEntry e = FullEntry();
  e.sample.latitudeDeg = 35;
  e.sample.latitudeMin = 0;
  e.sample.longitudeDeg = -139;
  e.sample.longitudeMin = 45;
  return e;
}

CatalogEntry OneDetectedMineral() {
  CatalogEntry e = FullEntry();
  // Lowering the count leaves the names in slots 2 and 3 in place, so they would appear if the
  // count were ignored.
  e.xray.detectedCount = 1;
  e.xray.detectedMinerals[1] = "Quartz low 20 chars!";
  return e;
}

// 46 rows: sample 10, lab 9, chemical 7 (with the total), mineral 6 and
// X-ray 8 with two minerals, an empty row before each heading but the first.
CatalogEntry LastLineIs46th() { return BareEntry(2); }
CatalogEntry OneLineOnTheNextPage() { return BareEntry(3); }

// The chemical total is 1234.5 + 0.004 - 34.5 = 1200.004. The mineral total is 600 + 399.996 =
// 999.996, which has three integer digits until it is rounded to two decimals.
CatalogEntry OverflowingAmounts() {
  CatalogEntry e = FullEntry();
  auto& v = e.chemical.chemicalValues;
  v.fill(0);
  v[1] = 1234.5f;  // needs four integer digits
  v[2] = 0.004f;   // shown, as 0.00
  v[3] = -34.5f;   // not shown, but lowers the total
  // Never shown and never summed, whatever their size.
  for (std::size_t k : {6, 13, 14, 17, 18}) v[k] = 5000;
  e.mineral.mineralValues.fill(0);
  e.mineral.mineralValues[1] = 600;
  e.mineral.mineralValues[2] = 399.996f;  // the total rounds to 1000.00
  return e;
}

CatalogEntry ShiftJisNameAndLocality() {
  CatalogEntry e = FullEntry();
  e.sample.sampleName = Utf8ToSjis("玄武岩");
  e.sample.locality = Utf8ToSjis("長崎県佐世保市");
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ShowRecordPagesTest,
    ::testing::Values(PagesCase{"full_entry", FullEntry, 3},
                      PagesCase{"zero_chemical_sum", ZeroChemicalSum, 2},
                      PagesCase{"diaspore_thernardite_total", DiasporeAndThernarditeOnly, 2},
                      PagesCase{"hidden_positions", HiddenPositions, 3},
                      PagesCase{"one_detected_mineral", OneDetectedMineral, 3},
                      PagesCase{"last_line_is_46th", LastLineIs46th, 1},
                      PagesCase{"one_line_on_next_page", OneLineOnTheNextPage, 2},
                      PagesCase{"overflowing_amounts", OverflowingAmounts, 2},
                      PagesCase{"shift_jis_name_and_locality", ShiftJisNameAndLocality, 3}),
    test::CaseName());

class RecordPagesTest : public ::testing::Test {
 protected:
  // Returns the lines of all pages as one list, so a test can follow a group across columns and
  // pages without knowing where it breaks. The machine stays available for checks by row and
  // column.
  std::vector<std::string> ShowLines(const CatalogEntry& entry, std::size_t waits) {
    catalog_ = std::make_unique<Catalog>();
    catalog_->entries[7] = entry;
    for (std::size_t i = 0; i < waits; ++i) machine_.keyboard.Add("");
    PagePosition position;
    ShowRecordPages(machine_.console, position, *catalog_, 7);
    EXPECT_EQ(machine_.keyboard.pages.size(), waits);
    return LinesOf(machine_.keyboard.pages);
  }

  std::unique_ptr<Catalog> catalog_;
  PageMachine machine_;
};

TEST_F(RecordPagesTest, ASecondHeadingPastRow23StartsTheSecondColumnAtItsTop) {
  ShowLines(FullEntry(), 3);
  const TextScreen& page = machine_.keyboard.pages[0];
  EXPECT_EQ(LineAt(page, 1, 1), "Sample record");
  EXPECT_EQ(LineAt(page, 9, 1), "  Latitude        33  10.25");
  EXPECT_EQ(LineAt(page, 10, 1), "  Longitude      129  43.50");
  EXPECT_EQ(LineAt(page, 12, 1), "  Alteration     Fresh");
  EXPECT_EQ(LineAt(page, 13, 1), "");
  EXPECT_EQ(LineAt(page, 14, 1), "Lab. measurement record");
  EXPECT_EQ(LineAt(page, 22, 1), "  Lamp           Tungsten");
  EXPECT_EQ(LineAt(page, 23, 1), "");
  EXPECT_EQ(LineAt(page, 1, 40), "Chemical composition record");
  EXPECT_EQ(LineAt(page, 7, 40), "  SiO2            52.16");
  // The held last page keeps the prompt under it.
  EXPECT_EQ(std::string(machine_.keyboard.pages.back().RowBytes(24).substr(0, 34)),
            " *** Hit enter key to continue ***");
}

// Reads the raw row bytes because LineAt would drop the trailing blanks. The sample record's ID
// takes 17 + 20 = 37 bytes, the lab record's ID 17 + 12 = 29.
TEST_F(RecordPagesTest, FixedLengthFieldsKeepTheirFullWidth) {
  ShowLines(FullEntry(), 3);
  const TextScreen& page = machine_.keyboard.pages[0];
  // 17-character label, then the 20-character sample ID with its blanks.
  EXPECT_EQ(page.RowBytes(2).substr(0, 39),
            "  Sample ID      JB-1a basalt        "
            "  ");
  EXPECT_EQ(page.RowBytes(16).substr(0, 29), "  Sample ID      JB-1a       ");
}

TEST_F(RecordPagesTest, ChemicalTotalAddsTheElevenValuesAboveIt) {
  const std::vector<std::string> lines = ShowLines(FullEntry(), 3);
  // 52.16 + 1.29 + ... + 0.9 in single precision, FeO, S, H2O+ and H2O-
  // and the unshown slots left out.
  float total = 0;
  for (float v : {52.16f, 1.29f, 14.51f, 2.52f, 7.75f, 9.23f, 2.73f, 1.42f, 0.26f, 0.05f, 0.9f}) {
    total = total + v;
  }
  // Guards the expected text below: the sum is 92.82 up to float rounding, and these bounds catch
  // a change in the amounts of this list.
  ASSERT_GT(total, 92.8f);
  ASSERT_LT(total, 92.83f);
  EXPECT_EQ(LinesAfter(lines, "  LOI              0.90", 5),
            (std::vector<std::string>{"  Total           92.82", "  FeO              6.07",
                                      "  S                0.01", "  H2O+             0.82",
                                      "  H2O-             0.50"}));
}

// Amounts of zero or less get no line, so the total directly follows the text lines and S (0) and
// H2O- (-1) are missing. The total itself is printed even at zero.
TEST_F(RecordPagesTest, AZeroChemicalSumShowsTheTotalRightAfterTheTextLines) {
  const std::vector<std::string> lines = ShowLines(ZeroChemicalSum(), 2);
  EXPECT_EQ(LinesAfter(lines, "  Parameter      Fused bead", 4),
            (std::vector<std::string>{"  Total            0.00", "  FeO              6.07",
                                      "  H2O+             0.82", ""}));
}

TEST_F(RecordPagesTest, DiasporeAndThernarditeAreShownButNotSummed) {
  const std::vector<std::string> lines = ShowLines(DiasporeAndThernarditeOnly(), 2);
  // The two amounts add up to 50, but the total stays at 0.00 because neither slot counts towards
  // it.
  EXPECT_EQ(LinesAfter(lines, "  Chemical Rec.  C0001", 3),
            (std::vector<std::string>{"  Diaspore        40.00", "  Thernardite     10.00",
                                      "  Total            0.00"}));
}

// With both positions hidden, the sample shape moves up to directly follow the locality; no empty
// rows are left in their place.
TEST_F(RecordPagesTest, PositionsNeedDegreesAndMinutesAboveZero) {
  const std::vector<std::string> lines = ShowLines(HiddenPositions(), 3);
  EXPECT_EQ(LinesAfter(lines, "  Locality       Sasebo", 1),
            std::vector<std::string>{"  Sample shape   Chip"});
}

TEST_F(RecordPagesTest, OneDetectedMineralIsTheCaptionAndOneLine) {
  ShowLines(OneDetectedMineral(), 3);
  const TextScreen& last = machine_.keyboard.pages.back();
  // The X-ray group ends page 2 and the mineral line is the only line of page 3
  // at row 1, column 1: 17 blanks and the 20-character name.
  EXPECT_EQ(last.RowBytes(1).substr(0, 37), std::string(17, ' ') + "Quartz low 20 chars!");
  EXPECT_EQ(LineAt(machine_.keyboard.pages[1], 23, 40), "  Detected minerals");
}

TEST_F(RecordPagesTest, AnEntryEndingOnThe46thLineHoldsTheFullPage) {
  ShowLines(LastLineIs46th(), 1);
  const TextScreen& page = machine_.keyboard.pages[0];
  EXPECT_EQ(LineAt(page, 21, 40), "  Detected minerals");
  EXPECT_EQ(LineAt(page, 23, 40), std::string(17, ' ') + "Mineral 2");
  // The final hold prompts on row 24 but returns the cursor to the last line written, and it does
  // not start a new page.
  EXPECT_EQ(machine_.text.Row(), 23);
  EXPECT_EQ(machine_.text.Column(), 40);
}

TEST_F(RecordPagesTest, AmountsTooLargeForTheirTemplateShowTheOverflowForm) {
  const std::vector<std::string> lines = ShowLines(OverflowingAmounts(), 2);
  // The template has room for three integer digits; a larger amount is printed in full behind a
  // percent sign. 0.004 is above zero, so it gets a line although it rounds to 0.00, while -34.5
  // gets none and shows only in the total.
  EXPECT_EQ(LinesAfter(lines, "  Parameter      Fused bead", 3),
            (std::vector<std::string>{"  SiO2           %1234.50", "  TiO2             0.00",
                                      "  Total          %1200.00"}));
  // Overflow is decided on the rounded amount: 999.996 becomes 1000.00 and needs a fourth integer
  // digit.
  EXPECT_EQ(LinesAfter(lines, "  Corumdum       400.00", 1),
            std::vector<std::string>{"  Total          %1000.00"});
}

TEST_F(RecordPagesTest, ShiftJisTextIsWrittenByteForByte) {
  ShowLines(ShiftJisNameAndLocality(), 3);
  const TextScreen& page = machine_.keyboard.pages[0];
  const std::string name = Utf8ToSjis("玄武岩");
  const std::string locality = Utf8ToSjis("長崎県佐世保市");
  ASSERT_EQ(name.size(), 6u);
  // Offset 17 skips the label. Each of these characters takes two bytes in Shift-JIS, so three
  // make 6 bytes and the seven of the locality 14.
  EXPECT_EQ(page.RowBytes(3).substr(17, 6), name);
  EXPECT_EQ(page.RowBytes(8).substr(17, 14), locality);
  // In UTF-8 the same seven characters take three bytes each, hence 21 bytes after the 17 of the
  // label.
  EXPECT_EQ(RowToUtf8(page.RowBytes(8)).substr(0, 17 + 21), "  Locality       長崎県佐世保市");
}

}  // namespace
}  // namespace litvis

namespace litvis {
namespace {

// The slot has to be checked before anything is shown: no reply is queued, and the test expects
// that no prompt was reached. Slot 0 is refused too, as entries are addressed from 1.
TEST(RecordPagesSlotTest, RefusesASlotOutsideTheCatalogue) {
  auto catalog = std::make_unique<Catalog>();
  PageMachine machine;
  PagePosition position;
  for (std::int16_t entry : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{121}}) {
    EXPECT_THROW(ShowRecordPages(machine.console, position, *catalog, entry), RunTimeError);
  }
  EXPECT_TRUE(machine.keyboard.Screens().empty());
}

}  // namespace
}  // namespace litvis
