#include "pages/record_pages.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "catalog/record_fields.h"
#include "machine/print_format.h"
#include "machine/run_time_error.h"

namespace litvis {

namespace {

constexpr int kLastRow = 23;          // a row above this moves to the next column
constexpr int kColumnStep = 39;       // first column starts at 1, the second at 40
constexpr int kLastColumnStart = 41;  // a column start above this: the page is full
constexpr int kPromptRow = 24;
constexpr std::string_view kPagePrompt = " *** Hit enter key to continue ***";

// The reply is only a signal to go on; its text is never looked at.
void WaitForEnter(Console& console) {
  console.Locate(kPromptRow, 1);
  static_cast<void>(console.InputLine(kPagePrompt));
}

// The chemical amounts above the total, in the order they are shown and
// summed. Slots 6, 13, 14, 17 and 18 are never shown and never summed.
constexpr std::array<const RecordField*, 11> kSummedChemicals = {
    &Field("sio2"), &Field("tio2"), &Field("al2o3"), &Field("fe2o3"), &Field("mgo"), &Field("cao"),
    &Field("na2o"), &Field("k2o"),  &Field("p2o5"),  &Field("bao"),   &Field("loi")};

// Shown after the total and not part of it.
constexpr std::array<const RecordField*, 4> kOtherChemicals = {
    &Field("feo"), &Field("s"), &Field("h2o_plus"), &Field("h2o_minus")};

// Diaspore and Thernardite are shown but left out of the mineral total.
constexpr std::size_t kDiaspore = 13;
constexpr std::size_t kThernardite = 17;

// Writes the kinds of line the record pages are made of. Each line is
// positioned by one AdvanceLine call and ends with a line end; a line whose
// condition fails is skipped whole and uses no row.
class RecordLines {
 public:
  RecordLines(Console& console, PagePosition& position) : console_(console), position_(position) {}

  void Heading(std::string_view text, std::int16_t advance) {
    AdvanceLine(console_, position_, advance);
    console_.Print(text);
    console_.NewLine();
  }

  void Text(std::string_view label, std::string_view value) {
    Advance();
    PrintUsing(console_, "@", {label, value}, PrintEnding::kNewLine);
  }

  // A text field under its own label, at its full width when fixed.
  void Text(const CatalogEntry& entry, const RecordField& field) {
    Text(PageLabel(field), TextOf(entry, field));
  }

  // Strictly greater than zero: 0.004 is shown (as 0.00), 0 is not.
  void Amount(const CatalogEntry& entry, const RecordField& field) {
    const float value = SingleOf(entry, field);
    if (!(value > 0.0f)) return;
    Advance();
    PrintUsing(console_, "@###.##", {std::string_view(PageLabel(field)), value},
               PrintEnding::kNewLine);
  }

  // The degrees field's line shows its minutes after it.
  void Position(const CatalogEntry& entry, const RecordField& degreesField,
                const RecordField& minutesField) {
    const std::int16_t degrees = IntegerOf(entry, degreesField);
    const float minutes = SingleOf(entry, minutesField);
    if (!(degrees > 0 && minutes > 0.0f)) return;
    Advance();
    PrintUsing(console_, "@### ###.##",
               {std::string_view(PageLabel(degreesField)), degrees, minutes},
               PrintEnding::kNewLine);
  }

  void Total(float total) {
    Advance();
    PrintUsing(console_, "@###.##", {std::string_view("  Total          "), total},
               PrintEnding::kNewLine);
  }

  void Caption(std::string_view text) {
    Advance();
    console_.Print(text);
    console_.NewLine();
  }

 private:
  void Advance() { AdvanceLine(console_, position_, 1); }

  Console& console_;
  PagePosition& position_;
};

void Heading(RecordLines& lines, RecordGroup group, std::int16_t advance) {
  lines.Heading(GroupInfo(group).heading, advance);
}

void ShowSampleRecord(RecordLines& lines, const CatalogEntry& entry) {
  Heading(lines, RecordGroup::kSample, 0);
  for (const RecordField* field :
       {&Field("sample_id"), &Field("sample_name"), &Field("color"), &Field("sampling_date"),
        &Field("nation"), &Field("prefecture"), &Field("locality")}) {
    lines.Text(entry, *field);
  }
  lines.Position(entry, Field("latitude_deg"), Field("latitude_min"));
  lines.Position(entry, Field("longitude_deg"), Field("longitude_min"));
  lines.Text(entry, Field("sample_shape"));
  lines.Text(entry, Field("alteration"));
}

void ShowLabMeasurementRecord(RecordLines& lines, const CatalogEntry& entry) {
  Heading(lines, RecordGroup::kLabMeasurement, 2);
  for (const RecordField* field :
       {&Field("lab_measurement_id"), &Field("lab_sample_id"), &Field("lab_date"),
        &Field("lab_equipment"), &Field("lab_reference"), &Field("lab_parameter"),
        &Field("lab_treatment"), &Field("lab_lamp")}) {
    lines.Text(entry, *field);
  }
}

void ShowChemicalRecord(RecordLines& lines, const CatalogEntry& entry) {
  Heading(lines, RecordGroup::kChemical, 2);
  // The pages name the measurement before the sample, as the other groups.
  for (const RecordField* field :
       {&Field("chemical_measurement_id"), &Field("chemical_sample_id"), &Field("chemical_date"),
        &Field("chemical_equipment"), &Field("chemical_parameter")}) {
    lines.Text(entry, *field);
  }
  for (const RecordField* field : kSummedChemicals) lines.Amount(entry, *field);
  // Added one by one in the order shown, in single precision; every one of
  // the eleven counts, shown or not, so a negative value lowers the total.
  float total = SingleOf(entry, *kSummedChemicals[0]);
  for (std::size_t i = 1; i < kSummedChemicals.size(); ++i) {
    total = total + SingleOf(entry, *kSummedChemicals[i]);
  }
  lines.Total(total);
  for (const RecordField* field : kOtherChemicals) lines.Amount(entry, *field);
}

void ShowMineralRecord(RecordLines& lines, const CatalogEntry& entry) {
  Heading(lines, RecordGroup::kMineral, 2);
  lines.Text(entry, Field("mineral_sample_id"));
  lines.Text(entry, Field("mineral_chemical_record"));
  // The 31 amounts stand in the record in the order the pages show them.
  const std::size_t first = FieldIndex("quartz");
  for (std::size_t k = 1; k <= 31; ++k) lines.Amount(entry, RecordFields()[first + k - 1]);
  // Added in the order of k in single precision, shown or not.
  const MineralRecord& mineral = entry.mineral;
  float total = mineral.mineralValues[1];
  for (std::size_t k = 2; k <= 31; ++k) {
    if (k == kDiaspore || k == kThernardite) continue;
    total = total + mineral.mineralValues[k];
  }
  lines.Total(total);
  lines.Text(entry, Field("mineral_condition"));
  lines.Text(entry, Field("mineral_comment"));
}

void ShowXrayRecord(RecordLines& lines, const CatalogEntry& entry) {
  Heading(lines, RecordGroup::kXray, 2);
  for (const RecordField* field :
       {&Field("xray_measurement_id"), &Field("xray_sample_id"), &Field("xray_date"),
        &Field("xray_equipment"), &Field("xray_parameter"), &Field("xray_treatment")}) {
    lines.Text(entry, *field);
  }
  lines.Caption("  " + std::string(Field(kDetectedMineralsKey).pageLabel));
  // Read once, before the first name. The loader keeps it within the table;
  // the bound here makes sure no count can read past the ten slots.
  const XrayRecord& xray = entry.xray;
  const std::int16_t detectedCount = xray.detectedCount;
  const int shown = std::min<int>(detectedCount, kMaxDetectedMinerals);
  // Each name stands where the values stand.
  const std::string blanks(kPageLabelWidth, ' ');
  for (int k = 1; k <= shown; ++k) {
    lines.Text(blanks, xray.detectedMinerals[static_cast<std::size_t>(k)].View());
  }
}

}  // namespace

void AdvanceLine(Console& console, PagePosition& position, std::int16_t count) {
  if (count == 0) {
    position.pageRow = 1;
    position.pageColumn = 1;
    console.ClearScreen();
  } else if (count > 0) {
    // Whatever the overshoot, the next column starts at its top row.
    const int row = position.pageRow + count;
    if (row > kLastRow) {
      position.pageRow = 1;
      position.pageColumn = static_cast<std::int16_t>(position.pageColumn + kColumnStep);
    } else {
      position.pageRow = static_cast<std::int16_t>(row);
    }
    // Only when a further line is about to be placed: a display that exactly
    // fills a page shows no empty page.
    if (position.pageColumn > kLastColumnStart) {
      position.pageColumn = 1;
      WaitForEnter(console);
      console.ClearScreen();
    }
  } else {
    // The hold: the page stays as it is and so does the position.
    WaitForEnter(console);
  }
  console.Locate(position.pageRow, position.pageColumn);
}

void ShowRecordPages(Console& console, PagePosition& position, const Catalog& catalog,
                     std::int16_t entry) {
  if (entry < 1 || entry > kCatalogCapacity) {
    throw RunTimeError(ErrorKind::kIllegalFunctionCall,
                       "record pages of entry " + std::to_string(entry));
  }
  const CatalogEntry& shown = catalog.entries[static_cast<std::size_t>(entry)];
  RecordLines lines(console, position);
  ShowSampleRecord(lines, shown);
  ShowLabMeasurementRecord(lines, shown);
  ShowChemicalRecord(lines, shown);
  ShowMineralRecord(lines, shown);
  ShowXrayRecord(lines, shown);
  AdvanceLine(console, position, -1);
}

}  // namespace litvis
