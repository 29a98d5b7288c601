#pragma once
// The spectra an unknown file holds, read through the one registry of
// spectral-library formats make-disk reads: USGS splib07 text (its
// wavelength table found a folder or two up), ECOSTRESS text, an ENVI spectral library (one unknown per spectrum,
// named FILE#NAME), a two-column CSV / TSV table (export's .spectrum.csv
// included), or a spectrum file of litvis' own with its wavelength file
// beside it (read as the viewer reads it: its kept points).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskmaker/sources/library_spectrum.h"
#include "match/match.h"
#include "match/sensor.h"

namespace litvis {

struct UnknownSpectrum {
  std::string name;                     // the path, or PATH#NAME for a library's spectrum
  std::optional<MatchSpectrum> spectrum;
  // With a sensor: the unknown at its bands (percent, NaN where a band has
  // none), instead of `spectrum`.
  std::optional<std::vector<double>> bands;
  std::string error;                    // why there is none, naming the file
};

// Reads unknowns one path after another, keeping the drive (and its
// wavelength table) that spectrum files of one folder are read from.
//
// With a sensor, every unknown is taken at its bands: a table of band
// values or a file of the USGS's convolutions (app/sensor_files.h) as it
// is; a spectrum whose channels are the band centres, its values there;
// any other spectrum seen through the sensor.
class UnknownReader {
 public:
  explicit UnknownReader(TableUnits units = {}, const Sensor* sensor = nullptr);
  ~UnknownReader();

  // Every spectrum the file holds, or one entry with the error when it
  // cannot be read.
  std::vector<UnknownSpectrum> Read(const std::string& path);

  // Lines for standard error about how files were read (a unit guessed),
  // since the last call.
  std::vector<std::string> TakeNotes();

 private:
  struct Cache;
  TableUnits units_;
  const Sensor* sensor_ = nullptr;
  std::unique_ptr<Cache> cache_;
  std::vector<std::string> notes_;
};

}  // namespace litvis
