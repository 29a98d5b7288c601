#pragma once
// What every spectral-library reader gives: one spectrum with its
// wavelengths in micrometres and its reflectance as a fraction of 1 (in the
// source's channel order; deleted channels below kDeletedBelow), and the
// metadata a catalogue entry can take from it. The formats themselves and
// how a file is told to be one of them: spectrum_formats.h.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/library_fields.h"

namespace litvis {

// Any value below this marks a deleted channel; the marker's text varies.
inline constexpr double kDeletedBelow = -1e30;
// The marker a reader writes for a channel its source gives no value for.
inline constexpr double kNoValue = -1.23e34;

// How the spectrum goes onto a data disk's wavelength table: the reader
// knows its instrument, the disk maker the tables.
enum class ChannelPlan {
  // Its own channels when they fit the table, else averaged onto 800 points.
  kOwnChannels,
  // The Beckman instrument's table made of `tableChannels`, the channels as
  // measured. Its texts (origin, label, comment) are the library's own,
  // plain ASCII, kept at their full widths.
  kBeckmanTable,
  // The ASD instruments' three overlapping segments; texts as above.
  kAsdTable,
  // Already a data disk's table and values (`stored`): written unchanged.
  kAsStored,
};

// A spectrum read back from a data disk, as it stands there.
struct StoredSpectrum {
  std::string header;                        // the spectrum file's first line
  std::string tableName;                     // its wavelength file, lower case
  std::string tableHeader;                   // that file's first line
  std::array<std::int32_t, 1152> units{};    // points 1..1151 in 0.0001 um
  std::array<std::int16_t, 9> bounds{};      // slots 1..8
  std::array<float, 1152> percent{};         // points 1..1151
};

struct LibrarySpectrum {
  std::string format;               // the format's name: "USGS", "ECOSTRESS", "ENVI", "CSV", ...
  std::string reference;            // how a catalogue names it: "a.txt", "lib.sli#3"
  std::vector<double> wavelengths;  // micrometres
  std::vector<double> values;       // fraction of 1
  std::vector<double> fwhm;         // micrometres per channel, when the source gives them

  // The record of the spectrum as the library gives it, under the record
  // table's keys and the library's own (catalog/library_fields.h):
  // reference, format, sample_id, sample_name, mineral, formula, ...
  LibraryRecord record;

  // Metadata for a catalogue entry, each possibly empty.
  std::string name;          // the material or sample name
  std::string sampleNumber;  // the source's sample number or ID
  std::string description;   // free text about the sample
  std::string origin;        // where the spectrum file says it came from (one line)
  std::string label;         // an 18-byte label, when the source suggests one
  std::string comment;       // a comment, when the source suggests one

  ChannelPlan plan = ChannelPlan::kOwnChannels;
  std::vector<double> tableChannels;     // for kBeckmanTable
  std::shared_ptr<const StoredSpectrum> stored;  // for kAsStored
};

// Units for tables whose header does not name them: the factor that turns
// a wavelength into micrometres and a value into a fraction of 1, 0 where
// none was given.
struct TableUnits {
  double toMicrometres = 0;
  double toFraction = 0;
};

}  // namespace litvis
