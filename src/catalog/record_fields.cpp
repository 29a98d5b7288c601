/*
 * Reads and writes the values of a catalogue entry through the field table, and checks that table
 * while the program is compiled. Each access asks the field's slot function for a typed pointer
 * into the entry, then acts only if the type suits the call. A mismatch is silent, so callers
 * choose the function by the field's kind, as ReadControlRecord does.
 */
#include "catalog/record_fields.h"

namespace litvis {

namespace {

// GroupInfo uses the enum value as an index, so the rows must stay in the order of RecordGroup.
constexpr std::array<RecordGroupInfo, kRecordGroupCount> kGroups = {{
    {RecordGroup::kSample, "sample", "Sample record"},
    {RecordGroup::kLabMeasurement, "lab_measurement", "Lab. measurement record"},
    {RecordGroup::kChemical, "chemical", "Chemical composition record"},
    {RecordGroup::kMineral, "mineral", "Mineral composition record"},
    {RecordGroup::kXray, "xray", "Xray measurement record"},
}};

// (The detected minerals' caption stands alone on its line.)
constexpr bool PageLabelsFit() {
  for (const RecordField& field : RecordFields()) {
    if (field.key == kDetectedMineralsKey) continue;
    // PageLabel puts two blanks in front and would cut a longer label; "Montmorillonite", at 15
    // characters, just fits.
    if (field.pageLabel.size() + 2 > kPageLabelWidth) return false;
  }
  return true;
}
static_assert(PageLabelsFit());

constexpr bool InFileOrder() {
  int step = 1;
  for (std::size_t i = 0; i < kRecordFieldCount; ++i) {
    const RecordField& field = RecordFields()[i];
    if (field.number != static_cast<int>(i) + 1) return false;
    // From one field to the next the read step stays or rises by one, so no step between them is
    // left out.
    if (field.step != step && field.step != step + 1) return false;
    step = field.step;
    // Exactly the fixed-length fields carry a width, which ReadControlRecord passes on when
    // reading them.
    if ((field.kind == FieldKind::kFixedText) != (field.width > 0)) return false;
  }
  return step == 19;
}
static_assert(InFileOrder());

FieldSlot SlotOf(const CatalogEntry& entry, const RecordField& field) {
  // The slot functions only locate the member; nothing is written through
  // them here.
  return field.slot(const_cast<CatalogEntry&>(entry));
}

// Merges several lambdas into one visitor, with overload resolution picking the one for the slot's
// pointer type.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

const std::array<RecordGroupInfo, kRecordGroupCount>& RecordGroups() { return kGroups; }

const RecordGroupInfo& GroupInfo(RecordGroup group) {
  return kGroups[static_cast<std::size_t>(group)];
}

// The pages' two misspellings are first turned into the column names of the table. The result is a
// slot, not the field's number: "mineral.Corumdum" finds field 50 and returns 49.
std::optional<std::size_t> FindRecordField(std::string_view name) {
  if (name == "mineral.Corumdum") name = "mineral.Corundum";
  if (name == "mineral.Thernardite") name = "mineral.Thenardite";
  for (std::size_t i = 0; i < kRecordFieldCount; ++i) {
    const RecordField& field = RecordFields()[i];
    if (field.key == name || field.formerColumn == name) return i;
  }
  return std::nullopt;
}

std::string PageLabel(const RecordField& field) {
  std::string label = "  " + std::string(field.pageLabel);
  label.resize(kPageLabelWidth, ' ');
  return label;
}

// The view points into the entry and lasts no longer than its text; a numeric field gives an empty
// view. The catch-all must take `const auto*`: a plain `auto*` would match the non-const pointers
// better than the text cases and leave every field empty.
std::string_view TextOf(const CatalogEntry& entry, const RecordField& field) {
  return std::visit(Overloaded{[](const std::string* text) { return std::string_view(*text); },
                               [](const FixedString<10>* text) { return text->View(); },
                               [](const FixedString<12>* text) { return text->View(); },
                               [](const FixedString<20>* text) { return text->View(); },
                               [](const auto*) { return std::string_view(); }},
                    SlotOf(entry, field));
}

std::int16_t IntegerOf(const CatalogEntry& entry, const RecordField& field) {
  const FieldSlot slot = SlotOf(entry, field);
  const auto* value = std::get_if<std::int16_t*>(&slot);
  // A field of another kind gives 0, which looks the same as a stored 0.
  return value ? **value : 0;
}

float SingleOf(const CatalogEntry& entry, const RecordField& field) {
  const FieldSlot slot = SlotOf(entry, field);
  const auto* value = std::get_if<float*>(&slot);
  return value ? **value : 0.0f;
}

// A numeric field falls to the last lambda and stays unchanged.
void StoreText(CatalogEntry& entry, const RecordField& field, std::string_view text) {
  std::visit(Overloaded{[text](std::string* target) { *target = text; },
                        [text](FixedString<10>* target) { *target = text; },
                        [text](FixedString<12>* target) { *target = text; },
                        [text](FixedString<20>* target) { *target = text; }, [](auto*) {}},
             field.slot(entry));
}

void StoreInteger(CatalogEntry& entry, const RecordField& field, std::int16_t value) {
  const FieldSlot slot = field.slot(entry);
  // get_if yields a pointer to the stored pointer, hence the two dereferences; for a field of
  // another kind it is null and nothing is written.
  if (auto* const* target = std::get_if<std::int16_t*>(&slot)) **target = value;
}

void StoreSingle(CatalogEntry& entry, const RecordField& field, float value) {
  const FieldSlot slot = field.slot(entry);
  if (auto* const* target = std::get_if<float*>(&slot)) **target = value;
}

}  // namespace litvis
