#include "catalog/control_file.h"

#include <string>

#include "machine/field_scanner.h"
#include "machine/run_time_error.h"

namespace litvis {

namespace {

template <std::size_t W>
void ReadFixed(SequentialFile& file, FixedString<W>& target) {
  target = ReadTextField(file, W);
}

void ReadText(SequentialFile& file, std::string& target) { target = ReadTextField(file); }

void ReadInteger(SequentialFile& file, std::int16_t& target) { target = ReadIntegerField(file); }

void ReadSingle(SequentialFile& file, float& target) { target = ReadSingleField(file); }

}  // namespace

void ReadControlRecord(SequentialFile& file, Catalog& catalog, std::int16_t slot) {
  if (slot < 1 || slot > kCatalogCapacity) {
    throw RunTimeError(ErrorKind::kIllegalFunctionCall, "ReadControlRecord");
  }
  CatalogEntry& entry = catalog.entries[static_cast<std::size_t>(slot)];

  // Every field is stored as soon as it is read, in the order of the record;
  // a failure part way leaves the fields before it in place.
  SampleRecord& sample = entry.sample;
  ReadFixed(file, sample.sampleId);  // 1
  ReadText(file, sample.sampleName);
  ReadText(file, sample.color);
  ReadFixed(file, sample.samplingDate);
  ReadText(file, sample.nation);
  ReadText(file, sample.prefecture);  // 6
  ReadText(file, sample.locality);
  ReadInteger(file, sample.latitudeDeg);
  ReadSingle(file, sample.latitudeMin);
  ReadInteger(file, sample.longitudeDeg);
  ReadSingle(file, sample.longitudeMin);  // 11
  ReadText(file, sample.sampleShape);
  ReadText(file, sample.alteration);

  // The laboratory group names its measurement before its sample.
  LabMeasurementRecord& lab = entry.lab;
  ReadText(file, lab.measurementId);  // 14
  ReadFixed(file, lab.sampleId);
  ReadFixed(file, lab.date);
  ReadFixed(file, lab.equipment);
  ReadText(file, lab.reference);
  ReadText(file, lab.parameter);  // 19
  ReadText(file, lab.treatment);
  ReadText(file, lab.lamp);

  // The chemical and X-ray groups name their sample first.
  ChemicalRecord& chemical = entry.chemical;
  ReadFixed(file, chemical.sampleId);  // 22
  ReadText(file, chemical.measurementId);
  ReadFixed(file, chemical.date);
  ReadFixed(file, chemical.equipment);
  ReadText(file, chemical.parameter);
  for (std::size_t k = 1; k <= 20; ++k) ReadSingle(file, chemical.chemicalValues[k]);  // 27-46

  MineralRecord& mineral = entry.mineral;
  ReadFixed(file, mineral.sampleId);  // 47
  ReadText(file, mineral.chemicalRecord);
  // Fields 49 to 79.
  for (std::size_t k = 1; k <= 31; ++k) ReadSingle(file, mineral.mineralValues[k]);
  ReadText(file, mineral.condition);  // 80
  ReadText(file, mineral.comment);

  XrayRecord& xray = entry.xray;
  ReadFixed(file, xray.sampleId);  // 82
  ReadText(file, xray.measurementId);
  ReadFixed(file, xray.date);
  ReadFixed(file, xray.equipment);
  ReadText(file, xray.parameter);
  ReadText(file, xray.treatment);  // 87
  ReadText(file, xray.xrayRemark);
  ReadFixed(file, xray.detectedMinerals[1]);  // 89
}

}  // namespace litvis
