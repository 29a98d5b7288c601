/*
 * Holds the catalogue as plain values without range checks, so callers keep slots in bounds, as
 * ReadControlRecord and SelectSample do. The field table in record_fields.h points at these
 * members one by one, so a renamed or retyped member must be changed there too.
 */
#pragma once
// The in-memory catalogue: one CatalogEntry per slot 0..120, entries in slots
// 1..entryCount in control-file order, slot 0 never used. Filled once while
// the control file loads, read-only afterwards.

#include <array>
#include <cstdint>
#include <string>

#include "machine/fixed_string.h"

namespace litvis {

inline constexpr std::int16_t kCatalogCapacity = 120;
inline constexpr std::int16_t kMaxDetectedMinerals = 10;

struct SampleRecord {
  FixedString<20> sampleId;
  std::string sampleName;
  std::string color;
  FixedString<10> samplingDate;
  std::string nation;
  std::string prefecture;
  std::string locality;
  std::int16_t latitudeDeg = 0;
  float latitudeMin = 0;
  std::int16_t longitudeDeg = 0;
  float longitudeMin = 0;
  std::string sampleShape;
  std::string alteration;
};

struct LabMeasurementRecord {
  std::string measurementId;
  // Narrower than the 20 bytes of SampleRecord: a 15-byte ID loses its last three here, so the two
  // fields cannot be compared byte for byte.
  FixedString<12> sampleId;
  FixedString<10> date;
  FixedString<12> equipment;
  std::string reference;
  std::string parameter;
  std::string treatment;
  std::string lamp;
};

struct ChemicalRecord {
  std::string measurementId;
  FixedString<12> sampleId;
  FixedString<10> date;
  FixedString<12> equipment;
  std::string parameter;
  std::array<float, 21> chemicalValues{};  // slots 1..20
};

struct MineralRecord {
  FixedString<12> sampleId;
  std::string chemicalRecord;
  std::array<float, 32> mineralValues{};  // slots 1..31
  std::string condition;
  std::string comment;
};

struct XrayRecord {
  std::string measurementId;
  FixedString<12> sampleId;
  FixedString<10> date;
  FixedString<12> equipment;
  std::string parameter;
  std::string treatment;
  std::string xrayRemark;
  std::array<FixedString<20>, kMaxDetectedMinerals + 1> detectedMinerals;  // slots 1..10
  // The field table has no entry for this count, so ReadControlRecord stores a mineral in slot 1
  // without changing it.
  std::int16_t detectedCount = 0;
};

struct CatalogEntry {
  SampleRecord sample;
  LabMeasurementRecord lab;
  ChemicalRecord chemical;
  MineralRecord mineral;
  XrayRecord xray;
};

struct Catalog {
  std::array<CatalogEntry, kCatalogCapacity + 1> entries;  // slots 0..120
};

}  // namespace litvis
