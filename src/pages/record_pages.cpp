#include "pages/record_pages.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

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

// Every label is 17 characters, so each value starts at the 18th.
constexpr std::size_t kLabelWidth = 17;

struct AmountLine {
  std::string_view label;
  std::size_t index;
};

// The chemical amounts above the total, in the order they are shown and
// summed. Slots 6, 13, 14, 17 and 18 are never shown and never summed.
constexpr std::array<AmountLine, 11> kSummedChemicals = {{
    {"  SiO2           ", 1},
    {"  TiO2           ", 2},
    {"  Al2O3          ", 3},
    {"  Fe2O3          ", 4},
    {"  MgO            ", 7},
    {"  CaO            ", 8},
    {"  Na2O           ", 9},
    {"  K2O            ", 10},
    {"  P2O5           ", 11},
    {"  BaO            ", 20},
    {"  LOI            ", 19},
}};

// Shown after the total and not part of it.
constexpr std::array<AmountLine, 4> kOtherChemicals = {{
    {"  FeO            ", 5},
    {"  S              ", 12},
    {"  H2O+           ", 15},
    {"  H2O-           ", 16},
}};

// Labels of mineralValues[1..31]; slot 0 unused.
constexpr std::array<std::string_view, 32> kMineralLabels = {
    "",
    "  Quartz         ",
    "  Corumdum       ",
    "  Andalusite     ",
    "  Microcline     ",
    "  Albite         ",
    "  Anorthite      ",
    "  Kaolinite      ",
    "  Sericite       ",
    "  Chlorite       ",
    "  Gibbsite       ",
    "  Montmorillonite",
    "  Pyrophyllite   ",
    "  Diaspore       ",
    "  Alunite        ",
    "  Zircon         ",
    "  Halite         ",
    "  Thernardite    ",
    "  Calcite        ",
    "  Magnesite      ",
    "  Siderite       ",
    "  Limonite       ",
    "  Magnetite      ",
    "  Hematite       ",
    "  Chromite       ",
    "  Pyrite         ",
    "  Ilmenite       ",
    "  Rutile         ",
    "  Apatite        ",
    "  Fluorite       ",
    "  Enstatite      ",
    "  Others         ",
};

// Diaspore and Thernardite are shown but left out of the mineral total.
constexpr std::size_t kDiaspore = 13;
constexpr std::size_t kThernardite = 17;

constexpr bool LabelsAre17Wide() {
  for (const AmountLine& line : kSummedChemicals) {
    if (line.label.size() != kLabelWidth) return false;
  }
  for (const AmountLine& line : kOtherChemicals) {
    if (line.label.size() != kLabelWidth) return false;
  }
  for (std::size_t k = 1; k < kMineralLabels.size(); ++k) {
    if (kMineralLabels[k].size() != kLabelWidth) return false;
  }
  return true;
}
static_assert(LabelsAre17Wide());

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

  // Strictly greater than zero: 0.004 is shown (as 0.00), 0 is not.
  void Amount(std::string_view label, float value) {
    if (!(value > 0.0f)) return;
    Advance();
    PrintUsing(console_, "@###.##", {label, value}, PrintEnding::kNewLine);
  }

  void Position(std::string_view label, std::int16_t degrees, float minutes) {
    if (!(degrees > 0 && minutes > 0.0f)) return;
    Advance();
    PrintUsing(console_, "@### ###.##", {label, degrees, minutes}, PrintEnding::kNewLine);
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

void ShowSampleRecord(RecordLines& lines, const SampleRecord& sample) {
  lines.Heading("Sample record", 0);
  lines.Text("  Sample ID      ", sample.sampleId.View());
  lines.Text("  Sample name    ", sample.sampleName);
  lines.Text("  Color          ", sample.color);
  lines.Text("  Sampling date  ", sample.samplingDate.View());
  lines.Text("  Nation         ", sample.nation);
  lines.Text("  Prefecture     ", sample.prefecture);
  lines.Text("  Locality       ", sample.locality);
  lines.Position("  Latitude       ", sample.latitudeDeg, sample.latitudeMin);
  lines.Position("  Longitude      ", sample.longitudeDeg, sample.longitudeMin);
  lines.Text("  Sample shape   ", sample.sampleShape);
  lines.Text("  Alteration     ", sample.alteration);
}

void ShowLabMeasurementRecord(RecordLines& lines, const LabMeasurementRecord& lab) {
  lines.Heading("Lab. measurement record", 2);
  lines.Text("  Measurement ID ", lab.measurementId);
  lines.Text("  Sample ID      ", lab.sampleId.View());
  lines.Text("  Date           ", lab.date.View());
  lines.Text("  Equipment      ", lab.equipment.View());
  lines.Text("  Reference      ", lab.reference);
  lines.Text("  Parameter      ", lab.parameter);
  lines.Text("  Treatment      ", lab.treatment);
  lines.Text("  Lamp           ", lab.lamp);
}

void ShowChemicalRecord(RecordLines& lines, const ChemicalRecord& chemical) {
  lines.Heading("Chemical composition record", 2);
  lines.Text("  Measurement ID ", chemical.measurementId);
  lines.Text("  Sample ID      ", chemical.sampleId.View());
  lines.Text("  Date           ", chemical.date.View());
  lines.Text("  Equipment      ", chemical.equipment.View());
  lines.Text("  Parameter      ", chemical.parameter);
  for (const AmountLine& line : kSummedChemicals) {
    lines.Amount(line.label, chemical.chemicalValues[line.index]);
  }
  // Added one by one in the order shown, in single precision; every one of
  // the eleven counts, shown or not, so a negative value lowers the total.
  float total = chemical.chemicalValues[kSummedChemicals[0].index];
  for (std::size_t i = 1; i < kSummedChemicals.size(); ++i) {
    total = total + chemical.chemicalValues[kSummedChemicals[i].index];
  }
  lines.Total(total);
  for (const AmountLine& line : kOtherChemicals) {
    lines.Amount(line.label, chemical.chemicalValues[line.index]);
  }
}

void ShowMineralRecord(RecordLines& lines, const MineralRecord& mineral) {
  lines.Heading("Mineral composition record", 2);
  lines.Text("  Sample ID      ", mineral.sampleId.View());
  lines.Text("  Chemical Rec.  ", mineral.chemicalRecord);
  for (std::size_t k = 1; k <= 31; ++k) lines.Amount(kMineralLabels[k], mineral.mineralValues[k]);
  // Added in the order of k in single precision, shown or not.
  float total = mineral.mineralValues[1];
  for (std::size_t k = 2; k <= 31; ++k) {
    if (k == kDiaspore || k == kThernardite) continue;
    total = total + mineral.mineralValues[k];
  }
  lines.Total(total);
  lines.Text("  Condition      ", mineral.condition);
  lines.Text("  Comment        ", mineral.comment);
}

void ShowXrayRecord(RecordLines& lines, const XrayRecord& xray) {
  lines.Heading("Xray measurement record", 2);
  lines.Text("  Measurement ID ", xray.measurementId);
  lines.Text("  Sample ID      ", xray.sampleId.View());
  lines.Text("  Date           ", xray.date.View());
  lines.Text("  Equipment      ", xray.equipment.View());
  lines.Text("  Parameter      ", xray.parameter);
  lines.Text("  Treatment      ", xray.treatment);
  lines.Caption("  Detected minerals");
  // Read once, before the first name. The loader keeps it within the table;
  // the bound here makes sure no count can read past the ten slots.
  const std::int16_t detectedCount = xray.detectedCount;
  const int shown = std::min<int>(detectedCount, kMaxDetectedMinerals);
  for (int k = 1; k <= shown; ++k) {
    lines.Text("                 ", xray.detectedMinerals[static_cast<std::size_t>(k)].View());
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
  ShowSampleRecord(lines, shown.sample);
  ShowLabMeasurementRecord(lines, shown.lab);
  ShowChemicalRecord(lines, shown.chemical);
  ShowMineralRecord(lines, shown.mineral);
  ShowXrayRecord(lines, shown.xray);
  AdvanceLine(console, position, -1);
}

}  // namespace litvis
