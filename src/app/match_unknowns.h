#pragma once
// The spectra an unknown file holds, read through the one registry of
// spectral-library formats make-disk reads: USGS splib07 text (its
// wavelength table found a folder or two up), ECOSTRESS text, an ENVI spectral library (one unknown per spectrum,
// named FILE#NAME), a two-column CSV / TSV table (export's .spectrum.csv
// included), or a spectrum file of litvis' own with its wavelength file
// beside it (read as the viewer reads it: its kept points).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskmaker/sources/library_folder.h"
#include "diskmaker/sources/library_spectrum.h"
#include "match/match.h"
#include "match/sensor.h"

namespace litvis {

class Drive;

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
  // The same for the file `file` of a folder held in memory (the files a
  // client sent), read from memory alone; names start with `file`.
  std::vector<UnknownSpectrum> ReadFrom(const LibraryFolder& folder, const std::string& file);

  // Lines for standard error about how files were read (a unit guessed),
  // since the last call.
  std::vector<std::string> TakeNotes();

 private:
  // The unknowns of `spectra`, read from `path`; a spectrum file of our own
  // is read as the viewer reads it, through the drive `driveFor` gives for
  // its folder (with the wavelength table read from it).
  struct Cache;
  struct Folder;
  std::vector<UnknownSpectrum> Unknowns(const std::vector<LibrarySpectrum>& spectra,
                                        const std::string& path,
                                        const std::function<Folder&(const std::string&)>& driveFor);
  std::optional<std::vector<UnknownSpectrum>> BandValues(const std::string& text,
                                                         const std::string& path);

  struct Cache;
  TableUnits units_;
  const Sensor* sensor_ = nullptr;
  std::unique_ptr<Cache> cache_;
  std::vector<std::string> notes_;
};

}  // namespace litvis
