#pragma once
// What export writes of an entry of a library that is no disk (a folder,
// an index): its record as the library gives it, its analysed spectrum, its
// bands, its curves for the figures and the spectral library files. The
// disks' entries keep their own writers, byte for byte what they were.

#include <string>
#include <vector>

#include "catalog/library_record.h"
#include "export/entry_values.h"
#include "export/library_export.h"
#include "export/overlay_figure.h"
#include "export/sensor_export.h"
#include "text/json.h"

namespace litvis {

// A library entry as plain data.
struct LibraryEntryData {
  int number = 0;
  std::string reference;  // relative to the library's root
  std::string format;     // the reader's
  const LibraryRecord* record = nullptr;
  // Its spectrum at its own channels: micrometres, fraction of 1 (NaN
  // where a channel has no value).
  const std::vector<float>* wavelength = nullptr;
  const std::vector<float>* values = nullptr;
};

// The entry's document: "entry", "reference", "records" (each key's text;
// a list as an array), "labels" (each key's group and label), "spectrum"
// (its file, format, channel count, maximum and points) and "bands", as
// docs/export-entry.schema.json describes it.
// With a sensor, the entry at its bands follows as "sensor".
std::string LibraryEntryJsonText(const LibraryEntryData& entry, const SpectrumView& analysis,
                                 const BandSelection& selection = {},
                                 const SensorValues* sensor = nullptr);

// NNN-<sample ID> (the reference's file name when the record has none),
// made safe as the disks' stems are.
std::string LibraryFileStem(const LibraryEntryData& entry);

// Its curves as the figures draw them, labelled by number and sample ID.
OverlayCurve LibraryOverlayCurve(const LibraryEntryData& entry, const SpectrumView& analysis);

// Its spectrum at its own channels for the spectral library files (in
// percent, channels without a value left out).
LibraryEntry LibrarySpectrumOf(const LibraryEntryData& entry, const std::string& fileStem);

}  // namespace litvis
