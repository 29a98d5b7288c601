#pragma once
// The 89 fields of a control-file record, once: their order in the file,
// the read step that takes each, the kind of value, where it lives in a
// CatalogEntry, the name a person reads (the record pages' label) and the
// stable key every export, `litvis list` and the disk maker's table use.
// The reader, the record pages, the disk maker and the CSV and JSON writers
// all go through this table, so a field is spelt the same everywhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "catalog/catalog.h"

namespace litvis {

enum class FieldKind {
  kText,       // variable-length string
  kFixedText,  // fixed-length string of `width` bytes
  kInteger,    // 16-bit signed integer
  kSingle,     // single-precision real
};

enum class RecordGroup { kSample, kLabMeasurement, kChemical, kMineral, kXray };

inline constexpr std::size_t kRecordGroupCount = 5;

struct RecordGroupInfo {
  RecordGroup group;
  std::string_view key;      // "sample", "lab_measurement", ...
  std::string_view heading;  // the record pages' heading
};

// The five groups in the order of the record and of the pages.
const std::array<RecordGroupInfo, kRecordGroupCount>& RecordGroups();
const RecordGroupInfo& GroupInfo(RecordGroup group);

// Where a field's value lives in an entry.
using FieldSlot = std::variant<std::string*, FixedString<10>*, FixedString<12>*, FixedString<20>*,
                               std::int16_t*, float*>;

struct RecordField {
  int number;  // 1..89, the place in the record
  int step;    // 1..19, the read step that takes it (the control file's line)
  RecordGroup group;
  FieldKind kind;
  int width;             // bytes of a fixed-length string, else 0
  std::string_view key;  // snake_case, unique among the 89
  // The record pages' name for the field ("Sample ID", "Corumdum", spelt as
  // the pages spell it), or a plain description for a field they never show.
  std::string_view label;
  // The label in front of the field's line on the pages, empty when the
  // field has no line of its own (the minutes of a position share the
  // degrees' line; five chemical values and the X-ray remark are not shown).
  std::string_view pageLabel;
  // The disk maker's earlier name for the column ("group.field"), which its
  // tables may still use.
  std::string_view formerColumn;
  FieldSlot (*slot)(CatalogEntry&);  // field 89: the first detected mineral
};

inline constexpr std::size_t kRecordFieldCount = 89;

namespace record_fields_detail {
using G = RecordGroup;
using K = FieldKind;
// clang-format off
inline constexpr std::array<RecordField, kRecordFieldCount> kFields = {{
    {1, 1, G::kSample, K::kFixedText, 20, "sample_id", "Sample ID", "Sample ID", "sample.sampleId",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.sampleId; }},
    {2, 1, G::kSample, K::kText, 0, "sample_name", "Sample name", "Sample name", "sample.sampleName",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.sampleName; }},
    {3, 1, G::kSample, K::kText, 0, "color", "Color", "Color", "sample.color",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.color; }},
    {4, 1, G::kSample, K::kFixedText, 10, "sampling_date", "Sampling date", "Sampling date", "sample.samplingDate",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.samplingDate; }},
    {5, 1, G::kSample, K::kText, 0, "nation", "Nation", "Nation", "sample.nation",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.nation; }},
    {6, 2, G::kSample, K::kText, 0, "prefecture", "Prefecture", "Prefecture", "sample.prefecture",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.prefecture; }},
    {7, 2, G::kSample, K::kText, 0, "locality", "Locality", "Locality", "sample.locality",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.locality; }},
    {8, 2, G::kSample, K::kInteger, 0, "latitude_deg", "Latitude (degrees)", "Latitude", "sample.latitudeDeg",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.latitudeDeg; }},
    {9, 2, G::kSample, K::kSingle, 0, "latitude_min", "Latitude (minutes)", "", "sample.latitudeMin",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.latitudeMin; }},
    {10, 2, G::kSample, K::kInteger, 0, "longitude_deg", "Longitude (degrees)", "Longitude", "sample.longitudeDeg",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.longitudeDeg; }},
    {11, 3, G::kSample, K::kSingle, 0, "longitude_min", "Longitude (minutes)", "", "sample.longitudeMin",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.longitudeMin; }},
    {12, 3, G::kSample, K::kText, 0, "sample_shape", "Sample shape", "Sample shape", "sample.sampleShape",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.sampleShape; }},
    {13, 3, G::kSample, K::kText, 0, "alteration", "Alteration", "Alteration", "sample.alteration",
     [](CatalogEntry& e) -> FieldSlot { return &e.sample.alteration; }},
    {14, 4, G::kLabMeasurement, K::kText, 0, "lab_measurement_id", "Measurement ID", "Measurement ID", "lab.measurementId",
     [](CatalogEntry& e) -> FieldSlot { return &e.lab.measurementId; }},
    {15, 4, G::kLabMeasurement, K::kFixedText, 12, "lab_sample_id", "Sample ID", "Sample ID", "lab.sampleId",
     [](CatalogEntry& e) -> FieldSlot { return &e.lab.sampleId; }},
    {16, 4, G::kLabMeasurement, K::kFixedText, 10, "lab_date", "Date", "Date", "lab.date",
     [](CatalogEntry& e) -> FieldSlot { return &e.lab.date; }},
    {17, 4, G::kLabMeasurement, K::kFixedText, 12, "lab_equipment", "Equipment", "Equipment", "lab.equipment",
     [](CatalogEntry& e) -> FieldSlot { return &e.lab.equipment; }},
    {18, 4, G::kLabMeasurement, K::kText, 0, "lab_reference", "Reference", "Reference", "lab.reference",
     [](CatalogEntry& e) -> FieldSlot { return &e.lab.reference; }},
    {19, 5, G::kLabMeasurement, K::kText, 0, "lab_parameter", "Parameter", "Parameter", "lab.parameter",
     [](CatalogEntry& e) -> FieldSlot { return &e.lab.parameter; }},
    {20, 5, G::kLabMeasurement, K::kText, 0, "lab_treatment", "Treatment", "Treatment", "lab.treatment",
     [](CatalogEntry& e) -> FieldSlot { return &e.lab.treatment; }},
    {21, 5, G::kLabMeasurement, K::kText, 0, "lab_lamp", "Lamp", "Lamp", "lab.lamp",
     [](CatalogEntry& e) -> FieldSlot { return &e.lab.lamp; }},
    {22, 6, G::kChemical, K::kFixedText, 12, "chemical_sample_id", "Sample ID", "Sample ID", "chemical.sampleId",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.sampleId; }},
    {23, 6, G::kChemical, K::kText, 0, "chemical_measurement_id", "Measurement ID", "Measurement ID", "chemical.measurementId",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.measurementId; }},
    {24, 6, G::kChemical, K::kFixedText, 10, "chemical_date", "Date", "Date", "chemical.date",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.date; }},
    {25, 6, G::kChemical, K::kFixedText, 12, "chemical_equipment", "Equipment", "Equipment", "chemical.equipment",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.equipment; }},
    {26, 6, G::kChemical, K::kText, 0, "chemical_parameter", "Parameter", "Parameter", "chemical.parameter",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.parameter; }},
    {27, 7, G::kChemical, K::kSingle, 0, "sio2", "SiO2", "SiO2", "chemical.SiO2",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[1]; }},
    {28, 7, G::kChemical, K::kSingle, 0, "tio2", "TiO2", "TiO2", "chemical.TiO2",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[2]; }},
    {29, 7, G::kChemical, K::kSingle, 0, "al2o3", "Al2O3", "Al2O3", "chemical.Al2O3",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[3]; }},
    {30, 7, G::kChemical, K::kSingle, 0, "fe2o3", "Fe2O3", "Fe2O3", "chemical.Fe2O3",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[4]; }},
    {31, 7, G::kChemical, K::kSingle, 0, "feo", "FeO", "FeO", "chemical.FeO",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[5]; }},
    {32, 8, G::kChemical, K::kSingle, 0, "unnamed_chemical_6", "chemical value 6 (unnamed)", "", "chemical.value6",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[6]; }},
    {33, 8, G::kChemical, K::kSingle, 0, "mgo", "MgO", "MgO", "chemical.MgO",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[7]; }},
    {34, 8, G::kChemical, K::kSingle, 0, "cao", "CaO", "CaO", "chemical.CaO",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[8]; }},
    {35, 8, G::kChemical, K::kSingle, 0, "na2o", "Na2O", "Na2O", "chemical.Na2O",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[9]; }},
    {36, 8, G::kChemical, K::kSingle, 0, "k2o", "K2O", "K2O", "chemical.K2O",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[10]; }},
    {37, 8, G::kChemical, K::kSingle, 0, "p2o5", "P2O5", "P2O5", "chemical.P2O5",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[11]; }},
    {38, 9, G::kChemical, K::kSingle, 0, "s", "S", "S", "chemical.S",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[12]; }},
    {39, 9, G::kChemical, K::kSingle, 0, "unnamed_chemical_13", "chemical value 13 (unnamed)", "", "chemical.value13",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[13]; }},
    {40, 9, G::kChemical, K::kSingle, 0, "unnamed_chemical_14", "chemical value 14 (unnamed)", "", "chemical.value14",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[14]; }},
    {41, 9, G::kChemical, K::kSingle, 0, "h2o_plus", "H2O+", "H2O+", "chemical.H2O+",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[15]; }},
    {42, 9, G::kChemical, K::kSingle, 0, "h2o_minus", "H2O-", "H2O-", "chemical.H2O-",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[16]; }},
    {43, 9, G::kChemical, K::kSingle, 0, "unnamed_chemical_17", "chemical value 17 (unnamed)", "", "chemical.value17",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[17]; }},
    {44, 10, G::kChemical, K::kSingle, 0, "unnamed_chemical_18", "chemical value 18 (unnamed)", "", "chemical.value18",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[18]; }},
    {45, 10, G::kChemical, K::kSingle, 0, "loi", "LOI", "LOI", "chemical.LOI",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[19]; }},
    {46, 10, G::kChemical, K::kSingle, 0, "bao", "BaO", "BaO", "chemical.BaO",
     [](CatalogEntry& e) -> FieldSlot { return &e.chemical.chemicalValues[20]; }},
    {47, 11, G::kMineral, K::kFixedText, 12, "mineral_sample_id", "Sample ID", "Sample ID", "mineral.sampleId",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.sampleId; }},
    {48, 11, G::kMineral, K::kText, 0, "mineral_chemical_record", "Chemical Rec.", "Chemical Rec.", "mineral.chemicalRecord",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.chemicalRecord; }},
    {49, 11, G::kMineral, K::kSingle, 0, "quartz", "Quartz", "Quartz", "mineral.Quartz",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[1]; }},
    {50, 11, G::kMineral, K::kSingle, 0, "corundum", "Corumdum", "Corumdum", "mineral.Corundum",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[2]; }},
    {51, 11, G::kMineral, K::kSingle, 0, "andalusite", "Andalusite", "Andalusite", "mineral.Andalusite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[3]; }},
    {52, 11, G::kMineral, K::kSingle, 0, "microcline", "Microcline", "Microcline", "mineral.Microcline",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[4]; }},
    {53, 12, G::kMineral, K::kSingle, 0, "albite", "Albite", "Albite", "mineral.Albite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[5]; }},
    {54, 12, G::kMineral, K::kSingle, 0, "anorthite", "Anorthite", "Anorthite", "mineral.Anorthite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[6]; }},
    {55, 12, G::kMineral, K::kSingle, 0, "kaolinite", "Kaolinite", "Kaolinite", "mineral.Kaolinite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[7]; }},
    {56, 12, G::kMineral, K::kSingle, 0, "sericite", "Sericite", "Sericite", "mineral.Sericite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[8]; }},
    {57, 12, G::kMineral, K::kSingle, 0, "chlorite", "Chlorite", "Chlorite", "mineral.Chlorite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[9]; }},
    {58, 12, G::kMineral, K::kSingle, 0, "gibbsite", "Gibbsite", "Gibbsite", "mineral.Gibbsite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[10]; }},
    {59, 13, G::kMineral, K::kSingle, 0, "montmorillonite", "Montmorillonite", "Montmorillonite", "mineral.Montmorillonite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[11]; }},
    {60, 13, G::kMineral, K::kSingle, 0, "pyrophyllite", "Pyrophyllite", "Pyrophyllite", "mineral.Pyrophyllite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[12]; }},
    {61, 13, G::kMineral, K::kSingle, 0, "diaspore", "Diaspore", "Diaspore", "mineral.Diaspore",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[13]; }},
    {62, 13, G::kMineral, K::kSingle, 0, "alunite", "Alunite", "Alunite", "mineral.Alunite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[14]; }},
    {63, 13, G::kMineral, K::kSingle, 0, "zircon", "Zircon", "Zircon", "mineral.Zircon",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[15]; }},
    {64, 13, G::kMineral, K::kSingle, 0, "halite", "Halite", "Halite", "mineral.Halite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[16]; }},
    {65, 13, G::kMineral, K::kSingle, 0, "thenardite", "Thernardite", "Thernardite", "mineral.Thenardite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[17]; }},
    {66, 14, G::kMineral, K::kSingle, 0, "calcite", "Calcite", "Calcite", "mineral.Calcite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[18]; }},
    {67, 14, G::kMineral, K::kSingle, 0, "magnesite", "Magnesite", "Magnesite", "mineral.Magnesite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[19]; }},
    {68, 14, G::kMineral, K::kSingle, 0, "siderite", "Siderite", "Siderite", "mineral.Siderite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[20]; }},
    {69, 14, G::kMineral, K::kSingle, 0, "limonite", "Limonite", "Limonite", "mineral.Limonite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[21]; }},
    {70, 14, G::kMineral, K::kSingle, 0, "magnetite", "Magnetite", "Magnetite", "mineral.Magnetite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[22]; }},
    {71, 14, G::kMineral, K::kSingle, 0, "hematite", "Hematite", "Hematite", "mineral.Hematite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[23]; }},
    {72, 15, G::kMineral, K::kSingle, 0, "chromite", "Chromite", "Chromite", "mineral.Chromite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[24]; }},
    {73, 15, G::kMineral, K::kSingle, 0, "pyrite", "Pyrite", "Pyrite", "mineral.Pyrite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[25]; }},
    {74, 15, G::kMineral, K::kSingle, 0, "ilmenite", "Ilmenite", "Ilmenite", "mineral.Ilmenite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[26]; }},
    {75, 15, G::kMineral, K::kSingle, 0, "rutile", "Rutile", "Rutile", "mineral.Rutile",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[27]; }},
    {76, 15, G::kMineral, K::kSingle, 0, "apatite", "Apatite", "Apatite", "mineral.Apatite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[28]; }},
    {77, 15, G::kMineral, K::kSingle, 0, "fluorite", "Fluorite", "Fluorite", "mineral.Fluorite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[29]; }},
    {78, 16, G::kMineral, K::kSingle, 0, "enstatite", "Enstatite", "Enstatite", "mineral.Enstatite",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[30]; }},
    {79, 16, G::kMineral, K::kSingle, 0, "other_minerals", "Others", "Others", "mineral.Others",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.mineralValues[31]; }},
    {80, 16, G::kMineral, K::kText, 0, "mineral_condition", "Condition", "Condition", "mineral.condition",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.condition; }},
    {81, 16, G::kMineral, K::kText, 0, "mineral_comment", "Comment", "Comment", "mineral.comment",
     [](CatalogEntry& e) -> FieldSlot { return &e.mineral.comment; }},
    {82, 17, G::kXray, K::kFixedText, 12, "xray_sample_id", "Sample ID", "Sample ID", "xray.sampleId",
     [](CatalogEntry& e) -> FieldSlot { return &e.xray.sampleId; }},
    {83, 17, G::kXray, K::kText, 0, "xray_measurement_id", "Measurement ID", "Measurement ID", "xray.measurementId",
     [](CatalogEntry& e) -> FieldSlot { return &e.xray.measurementId; }},
    {84, 17, G::kXray, K::kFixedText, 10, "xray_date", "Date", "Date", "xray.date",
     [](CatalogEntry& e) -> FieldSlot { return &e.xray.date; }},
    {85, 17, G::kXray, K::kFixedText, 12, "xray_equipment", "Equipment", "Equipment", "xray.equipment",
     [](CatalogEntry& e) -> FieldSlot { return &e.xray.equipment; }},
    {86, 17, G::kXray, K::kText, 0, "xray_parameter", "Parameter", "Parameter", "xray.parameter",
     [](CatalogEntry& e) -> FieldSlot { return &e.xray.parameter; }},
    {87, 18, G::kXray, K::kText, 0, "xray_treatment", "Treatment", "Treatment", "xray.treatment",
     [](CatalogEntry& e) -> FieldSlot { return &e.xray.treatment; }},
    {88, 19, G::kXray, K::kText, 0, "xray_remark", "Remark", "", "xray.xrayRemark",
     [](CatalogEntry& e) -> FieldSlot { return &e.xray.xrayRemark; }},
    {89, 19, G::kXray, K::kFixedText, 20, "detected_minerals", "Detected minerals", "Detected minerals", "xray.detectedMineral",
     [](CatalogEntry& e) -> FieldSlot { return &e.xray.detectedMinerals[1]; }},
}};
// clang-format on
}  // namespace record_fields_detail

// Fields 1..89 in slots 0..88.
constexpr const std::array<RecordField, kRecordFieldCount>& RecordFields() {
  return record_fields_detail::kFields;
}

// The slot (0..88) of the field with this key, found when the program is
// compiled: a misspelt key does not build.
consteval std::size_t FieldIndex(std::string_view key) {
  for (std::size_t i = 0; i < kRecordFieldCount; ++i) {
    if (record_fields_detail::kFields[i].key == key) return i;
  }
  throw "no record field has this key";
}
consteval const RecordField& Field(std::string_view key) {
  return record_fields_detail::kFields[FieldIndex(key)];
}

// The field named by a key or by a former column name (exact, letter case
// included); the former mineral columns also answer to the pages' spellings
// ("mineral.Corumdum"). Empty for any other name.
std::optional<std::size_t> FindRecordField(std::string_view name);

// The field's line label on the record pages: two blanks, the label, blanks
// up to 17 characters, so every value starts at the 18th.
inline constexpr std::size_t kPageLabelWidth = 17;
std::string PageLabel(const RecordField& field);

// The field's value in `entry` as the catalogue holds it (Shift-JIS; a
// fixed-length field at its full width).
std::string_view TextOf(const CatalogEntry& entry, const RecordField& field);
std::int16_t IntegerOf(const CatalogEntry& entry, const RecordField& field);
float SingleOf(const CatalogEntry& entry, const RecordField& field);

// Storing a value into a field, as the reader does: text is cut or padded
// to a fixed field's width.
void StoreText(CatalogEntry& entry, const RecordField& field, std::string_view text);
void StoreInteger(CatalogEntry& entry, const RecordField& field, std::int16_t value);
void StoreSingle(CatalogEntry& entry, const RecordField& field, float value);

// The key of the entry's list of detected minerals (field 89 holds one of
// them per record).
inline constexpr std::string_view kDetectedMineralsKey = "detected_minerals";

}  // namespace litvis
