/*
 * Checks the table of record fields that ties each field's key, labels, kind, width and reading
 * step to a place in a CatalogEntry. Some tests walk the whole table to verify that it is
 * consistent in itself, such as one address per field, while others look up single fields by key
 * or former name and store through them. Together they guard the rule that a field's position, its
 * slot and its names must change in step.
 */
#include "catalog/record_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace litvis {
namespace {

// The number of fields each of the reader's 19 steps takes.
constexpr int kStepSizes[] = {5, 5, 3, 5, 3, 5, 5, 6, 6, 3, 6, 6, 7, 6, 6, 4, 5, 1, 2};

// Steps count from 1 to 19, so step - 1 is the index into the tally. The totals per step are
// compared, not the order of the fields within a step.
TEST(RecordFields, StepsTakeTheRecordInItsNineteenReads) {
  std::vector<int> sizes(19, 0);
  for (const RecordField& field : RecordFields()) ++sizes[static_cast<std::size_t>(field.step - 1)];
  EXPECT_EQ(sizes, std::vector<int>(std::begin(kStepSizes), std::end(kStepSizes)));
}

TEST(RecordFields, EachSlotHoldsItsKindAtItsWidth) {
  CatalogEntry entry;
  for (const RecordField& field : RecordFields()) {
    SCOPED_TRACE(field.key);
    const FieldSlot slot = field.slot(entry);
    switch (field.kind) {
      case FieldKind::kText:
        EXPECT_TRUE(std::holds_alternative<std::string*>(slot));
        break;
      case FieldKind::kFixedText:
        EXPECT_EQ(TextOf(entry, field).size(), static_cast<std::size_t>(field.width));
        // The length check above proves the width; this one proves that the text does not sit in a
        // std::string, which would have no fixed width of its own.
        EXPECT_FALSE(std::holds_alternative<std::string*>(slot));
        break;
      case FieldKind::kInteger:
        EXPECT_TRUE(std::holds_alternative<std::int16_t*>(slot));
        break;
      case FieldKind::kSingle:
        EXPECT_TRUE(std::holds_alternative<float*>(slot));
        break;
    }
  }
}

TEST(RecordFields, NoTwoFieldsShareASlot) {
  CatalogEntry entry;
  std::set<const void*> seen;
  for (const RecordField& field : RecordFields()) {
    const FieldSlot slot = field.slot(entry);
    // The slot holds one of several pointer types, and turning each into const void* lets a single
    // set compare them all.
    const void* address = std::visit([](auto* p) -> const void* { return p; }, slot);
    EXPECT_TRUE(seen.insert(address).second) << field.key;
  }
}

TEST(RecordFields, KeysAreUniqueSnakeCaseAndSayWhatTheyHold) {
  std::set<std::string_view> keys;
  for (const RecordField& field : RecordFields()) {
    EXPECT_TRUE(keys.insert(field.key).second) << field.key;
    for (const char c : field.key) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << field.key;
    }
  }
  // Minerals spelt as mineralogy spells them; the pages keep their own
  // spelling as the label.
  EXPECT_EQ(Field("corundum").label, "Corumdum");
  EXPECT_EQ(Field("thenardite").pageLabel, "Thernardite");
  // The five chemical values the pages never show are named for that.
  for (const int k : {6, 13, 14, 17, 18}) {
    // Chemical value 1 is field 27, at index 26, so value k is at 25 + k; value 6 is at index 31.
    const RecordField& field = RecordFields()[static_cast<std::size_t>(25 + k)];
    EXPECT_EQ(field.key, "unnamed_chemical_" + std::to_string(k));
    EXPECT_TRUE(field.pageLabel.empty());
  }
}

TEST(RecordFields, FormerColumnNamesFindTheSameField) {
  const struct {
    std::string_view name;
    std::string_view key;
  } cases[] = {
      {"sample.sampleId", "sample_id"},
      {"lab.measurementId", "lab_measurement_id"},
      {"chemical.H2O+", "h2o_plus"},
      {"chemical.value13", "unnamed_chemical_13"},
      {"mineral.Corumdum", "corundum"},
      {"mineral.Thernardite", "thenardite"},
      {"mineral.Thenardite", "thenardite"},
      {"xray.detectedMineral", "detected_minerals"},
      {"detected_minerals", "detected_minerals"},
  };
  for (const auto& c : cases) {
    const auto found = FindRecordField(c.name);
    // Must stop the test on failure, since the next line uses the result as an index.
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(RecordFields()[*found].key, c.key) << c.name;
  }
  // Lookup is by exact key or former name: a label, a key in capitals and an unknown name all find
  // nothing.
  EXPECT_FALSE(FindRecordField("Sample ID"));
  EXPECT_FALSE(FindRecordField("SAMPLE_ID"));
  EXPECT_FALSE(FindRecordField("spectrum.file"));
}

// Two leading blanks and a label padded to 15: "Montmorillonite" fills it exactly, while "H2O-"
// gets 11 blanks.
TEST(RecordFields, PageLabelsAreSeventeenWide) {
  EXPECT_EQ(PageLabel(Field("lab_measurement_id")), "  Measurement ID ");
  EXPECT_EQ(PageLabel(Field("montmorillonite")), "  Montmorillonite");
  EXPECT_EQ(PageLabel(Field("h2o_minus")), "  H2O-           ");
}

// Sixteen letters are cut to the field's 12, whereas a plain text field keeps its outer blanks.
TEST(RecordFields, StoredTextIsCutToAFixedWidth) {
  CatalogEntry entry;
  StoreText(entry, Field("lab_sample_id"), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(entry.lab.sampleId.Str(), "ABCDEFGHIJKL");
  StoreText(entry, Field("sample_name"), "  name  ");
  EXPECT_EQ(entry.sample.sampleName, "  name  ");
  StoreSingle(entry, Field("other_minerals"), 2.5f);
  EXPECT_EQ(entry.mineral.mineralValues[31], 2.5f);
  StoreInteger(entry, Field("longitude_deg"), -7);
  EXPECT_EQ(entry.sample.longitudeDeg, -7);
}

}  // namespace
}  // namespace litvis
