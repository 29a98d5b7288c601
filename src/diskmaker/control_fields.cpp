/*
 * Keeps the layout of a control-file record as a constant table and answers two lookups over it.
 * FindControlField turns a column name into a zero-based slot of ControlFields(), while ReadStepOf
 * takes the one-based field number, so going from one to the other needs the slot's `number`.
 * Nothing here changes at run time, so the calls need no particular order.
 */
#include "diskmaker/control_fields.h"

namespace litvis {

namespace {

// Short names keep each row of the table below on one line.
constexpr FieldKind T = FieldKind::kText;
constexpr FieldKind F = FieldKind::kFixedText;
constexpr FieldKind I = FieldKind::kInteger;
constexpr FieldKind S = FieldKind::kSingle;

// Row order is the record order: a row's `number` is its slot plus 1, and only F rows carry a
// width. A row left out would still compile, leaving an empty one at the end whose column name is
// blank.
constexpr std::array<ControlField, kControlFieldCount> kFields = {{
    {1, "sample.sampleId", F, 20},
    {2, "sample.sampleName", T, 0},
    {3, "sample.color", T, 0},
    {4, "sample.samplingDate", F, 10},
    {5, "sample.nation", T, 0},
    {6, "sample.prefecture", T, 0},
    {7, "sample.locality", T, 0},
    {8, "sample.latitudeDeg", I, 0},
    {9, "sample.latitudeMin", S, 0},
    {10, "sample.longitudeDeg", I, 0},
    {11, "sample.longitudeMin", S, 0},
    {12, "sample.sampleShape", T, 0},
    {13, "sample.alteration", T, 0},
    {14, "lab.measurementId", T, 0},
    {15, "lab.sampleId", F, 12},
    {16, "lab.date", F, 10},
    {17, "lab.equipment", F, 12},
    {18, "lab.reference", T, 0},
    {19, "lab.parameter", T, 0},
    {20, "lab.treatment", T, 0},
    {21, "lab.lamp", T, 0},
    {22, "chemical.sampleId", F, 12},
    {23, "chemical.measurementId", T, 0},
    {24, "chemical.date", F, 10},
    {25, "chemical.equipment", F, 12},
    {26, "chemical.parameter", T, 0},
    {27, "chemical.SiO2", S, 0},
    {28, "chemical.TiO2", S, 0},
    {29, "chemical.Al2O3", S, 0},
    {30, "chemical.Fe2O3", S, 0},
    {31, "chemical.FeO", S, 0},
    {32, "chemical.value6", S, 0},
    {33, "chemical.MgO", S, 0},
    {34, "chemical.CaO", S, 0},
    {35, "chemical.Na2O", S, 0},
    {36, "chemical.K2O", S, 0},
    {37, "chemical.P2O5", S, 0},
    {38, "chemical.S", S, 0},
    {39, "chemical.value13", S, 0},
    {40, "chemical.value14", S, 0},
    {41, "chemical.H2O+", S, 0},
    {42, "chemical.H2O-", S, 0},
    {43, "chemical.value17", S, 0},
    {44, "chemical.value18", S, 0},
    {45, "chemical.LOI", S, 0},
    {46, "chemical.BaO", S, 0},
    {47, "mineral.sampleId", F, 12},
    {48, "mineral.chemicalRecord", T, 0},
    {49, "mineral.Quartz", S, 0},
    {50, "mineral.Corundum", S, 0},
    {51, "mineral.Andalusite", S, 0},
    {52, "mineral.Microcline", S, 0},
    {53, "mineral.Albite", S, 0},
    {54, "mineral.Anorthite", S, 0},
    {55, "mineral.Kaolinite", S, 0},
    {56, "mineral.Sericite", S, 0},
    {57, "mineral.Chlorite", S, 0},
    {58, "mineral.Gibbsite", S, 0},
    {59, "mineral.Montmorillonite", S, 0},
    {60, "mineral.Pyrophyllite", S, 0},
    {61, "mineral.Diaspore", S, 0},
    {62, "mineral.Alunite", S, 0},
    {63, "mineral.Zircon", S, 0},
    {64, "mineral.Halite", S, 0},
    {65, "mineral.Thenardite", S, 0},
    {66, "mineral.Calcite", S, 0},
    {67, "mineral.Magnesite", S, 0},
    {68, "mineral.Siderite", S, 0},
    {69, "mineral.Limonite", S, 0},
    {70, "mineral.Magnetite", S, 0},
    {71, "mineral.Hematite", S, 0},
    {72, "mineral.Chromite", S, 0},
    {73, "mineral.Pyrite", S, 0},
    {74, "mineral.Ilmenite", S, 0},
    {75, "mineral.Rutile", S, 0},
    {76, "mineral.Apatite", S, 0},
    {77, "mineral.Fluorite", S, 0},
    {78, "mineral.Enstatite", S, 0},
    {79, "mineral.Others", S, 0},
    {80, "mineral.condition", T, 0},
    {81, "mineral.comment", T, 0},
    {82, "xray.sampleId", F, 12},
    {83, "xray.measurementId", T, 0},
    {84, "xray.date", F, 10},
    {85, "xray.equipment", F, 12},
    {86, "xray.parameter", T, 0},
    {87, "xray.treatment", T, 0},
    {88, "xray.xrayRemark", T, 0},
    {89, "xray.detectedMineral", F, 20},
}};

// The last field of each read step 1..19.
constexpr std::array<int, 19> kStepEnds = {5,  10, 13, 18, 21, 26, 31, 37, 43, 46,
                                           52, 58, 65, 71, 77, 81, 86, 87, 89};

}  // namespace

// The table is a compile-time constant, so the reference stays valid for the whole run.
const std::array<ControlField, kControlFieldCount>& ControlFields() { return kFields; }

// Returns the slot, not the field number: "mineral.Corundum" gives 49, though its number is 50.
std::optional<std::size_t> FindControlField(std::string_view column) {
  // The table holds one spelling per mineral, so the alternative ones are swapped before the
  // search.
  if (column == "mineral.Corumdum") column = "mineral.Corundum";
  if (column == "mineral.Thernardite") column = "mineral.Thenardite";
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].column == column) return i;
  }
  return std::nullopt;
}

// Expects the one-based number. Field 6 is in step 2, but passing its slot, 5, would give step 1.
int ReadStepOf(int fieldNumber) {
  // The ends ascend, so the first one not below the number marks its step: 49 passes 46, stops at
  // 52 in slot 10, and gives 11.
  for (std::size_t s = 0; s < kStepEnds.size(); ++s) {
    if (fieldNumber <= kStepEnds[s]) return static_cast<int>(s) + 1;
  }
  // Numbers above 89 fall into the last step, as those below 1 fall into the first.
  return static_cast<int>(kStepEnds.size());
}

}  // namespace litvis
