#pragma once
// The record of a spectrum read from a spectral library, as text.
//
// Its keys are the record table's (catalog/record_fields.h: sample_id,
// sample_name, locality, lab_equipment, xray_remark, detected_minerals, ...)
// wherever the library's field means what the record's field means, and
// otherwise the library's own keys below, each listed once with a label and
// what it holds. Every writer (list, export, the index) takes its names from
// these two lists, so a key is spelt the same everywhere.
//
// The record itself is a LibraryRecord (catalog/library_record.h): ordered
// key/value pairs. Values are UTF-8 text as the library gives it, with blanks run together
// and none at either end, no control characters; a numeric record field
// (sio2) holds its number as written. A key the library says nothing about
// is absent, never empty. Each key holds one value: `detected_minerals`
// names one mineral. Only `reference` and `page` are file names, byte for
// byte as the file system has them, so that they open the file again.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/library_record.h"
#include "catalog/record_fields.h"

namespace litvis {

struct LibraryField {
  std::string_view key;      // snake_case; never one of the record table's keys
  std::string_view label;    // for a person: a column heading, a form's label
  std::string_view meaning;  // one line: what the value is, and where it comes from
};

// clang-format off
inline constexpr std::array<LibraryField, 20> kLibraryFields = {{
    {"reference", "Reference",
     "the spectrum's file relative to the library's root; FILE#NAME for one spectrum of a file of several"},
    {"mineral", "Mineral",
     "the mineral's name before any bracket (\"Kaolinite\"); else the first word of the sample's name"},
    {"group", "Group",
     "the text in the mineral name's brackets (\"Kaolinite-Serpentine group\")"},
    {"formula", "Formula",
     "the chemical formula as plain text (\"Al2Si2O5(OH)4\")"},
    {"type", "Type",
     "the kind of sample: mineral, mixture, plant, man made, volatile, ... (USGS documentation format, ECOSTRESS Type)"},
    {"class", "Class",
     "the mineral's class or the material's kind (USGS MINERAL_TYPE, MATERIAL_TYPE, MIXTURE_TYPE, PLANT_TYPE; ECOSTRESS Class)"},
    {"subclass", "Subclass",
     "ECOSTRESS Subclass"},
    {"material", "Material",
     "what a sample that is no single mineral is made of (USGS MATERIAL, MIXTURE or PLANT)"},
    {"latin_name", "Latin name",
     "a plant's botanical name"},
    {"particle_size", "Particle size",
     "the grain size the sample was measured at (ECOSTRESS Particle Size)"},
    {"instrument", "Instrument",
     "the spectrometer as the library names it, with its purity grade (USGS \"BECKb\", \"ASDFRa\")"},
    {"record", "Record",
     "the library's record number of the spectrum"},
    {"chapter", "Chapter",
     "the library's chapter the spectrum is filed under (USGS \"ChapterM_Minerals\")"},
    {"description", "Description",
     "what the library says about the sample, as plain text"},
    {"donor", "Donor",
     "who gave the sample (USGS ORIGINAL_DONOR)"},
    {"owner", "Owner",
     "who holds the sample or the spectrum (ECOSTRESS Owner)"},
    {"origin", "Origin",
     "where the spectrum comes from (ECOSTRESS Origin)"},
    {"sample_ids", "Sample IDs",
     "the sample page's SAMPLE_ID line, which may list the IDs of several splits of the sample"},
    {"coordinates", "Coordinates",
     "where the sample was collected, as the library writes it (USGS COLLECTION_LATITUDE, COLLECTION_LONGITUDE)"},
    {"page", "Sample page",
     "the sample page the record was read from, relative to the library's root"},
}};
// clang-format on

// Whether `key` names a field of the record table or of the library.
constexpr bool IsRecordKey(std::string_view key) {
  for (const RecordField& field : RecordFields())
    if (field.key == key) return true;
  for (const LibraryField& field : kLibraryFields)
    if (field.key == key) return true;
  return false;
}

// The library's field with this key; empty for any other name.
const LibraryField* FindLibraryField(std::string_view key);

// A key of the record, checked when the program is compiled: a misspelt key
// does not build. Keys known only at run time go through Find.
class RecordKey {
 public:
  consteval RecordKey(const char* key) : key_(key) {  // NOLINT: a literal is the point
    if (!IsRecordKey(key_)) throw "no record or library field has this key";
  }
  static std::optional<RecordKey> Find(std::string_view key);
  std::string_view View() const { return key_; }

 private:
  struct Checked {};
  constexpr RecordKey(std::string_view key, Checked) : key_(key) {}
  std::string_view key_;
};

// Sets `key` to `value` in the record, replacing its value where it has
// one (in its place) and adding it at the end where not; an empty value
// removes the key.
void SetRecordField(LibraryRecord& record, RecordKey key, std::string value);

// Whether the record has a value under `key`.
inline bool RecordHas(const LibraryRecord& record, std::string_view key) {
  return !RecordText(record, key).empty();
}

}  // namespace litvis
