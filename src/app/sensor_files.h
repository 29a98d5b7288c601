#pragma once
// Sensors and values at their bands, read from the text of files. Pure
// functions over text: the commands read the files (with their size
// limits) and hand the text over; matching itself (match/sensor.h) reads
// no file format.
//
// A sensor file is one of
//   - an ENVI header ("ENVI" on its first line): its `wavelength` and `fwhm`
//     lists, in its `wavelength units` (micrometres or nanometres; without
//     them, values above 100 are nanometres), and `band names` when given;
//     Gaussian responses;
//   - a CSV of band centres and widths, header `band,centre_um,fwhm_um`
//     (`_nm` for nanometres; `center` as well); Gaussian responses;
//   - a CSV of full responses, header `wavelength_um` (or `_nm`) then a
//     column per band named by it, a row per wavelength (ascending), an
//     empty cell 0. A band's support runs from its first to its last
//     non-zero response; its centre is the response-weighted mean
//     wavelength, its FWHM the width where the response crosses half its
//     peak.
// CSV cells follow text/csv.h; a tab separates them when the header row
// holds one and no comma.
//
// Values at a sensor's bands (an unknown measured by the sensor) are one of
//   - a CSV `band,reflectance` (or `reflectance_percent`), a row per band,
//     the band by name or number;
//   - a CSV with a column per band (two bands or more, by name or
//     number), a row per pixel, a first column that names no band naming
//     the pixel;
//   - a file of the USGS's sensor convolutions: a title line, then one
//     value per band (a fraction of 1; -1.23e34 where it has none).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match/sensor.h"

namespace litvis {

// The sensor the text defines, named `name` (the file, in messages too).
// Raises SensorError "<name> row R: <what>" (or line R) for what it cannot
// read, including text that is none of the forms above.
Sensor ParseSensorFile(std::string_view text, const std::string& name);

// One unknown at a sensor's bands.
struct BandSpectrum {
  std::string name;            // the file, or FILE#N for the pixel on row N
  std::vector<double> values;  // percent, one per band of the sensor, NaN where none
};

struct BandTable {
  std::vector<BandSpectrum> spectra;
  // How the reflectance's unit was guessed, for one line on standard
  // error; empty when the file or the command line said it.
  std::string note;
};

// The values at the sensor's bands that the text of `path` holds, or none
// when it is none of the forms above (another reader may try it).
// `toPercent`: what turns a value into percent when the command line says
// (1 for percent, 100 for a fraction), 0 to go by the header or, where it
// names no unit, by the values (a fraction of 1 when none is above 2).
// Raises SensorError naming the row for a table of the right form that
// holds a band the sensor lacks, a cell that is no number, or a band twice.
std::optional<BandTable> ParseBandValues(std::string_view text, const std::string& path,
                                         const Sensor& sensor, double toPercent);

// Channels (micrometres) that are the sensor's band centres: for each, its
// band, each within a quarter of the band's FWHM of its centre and no band
// twice; none when any channel is not such a centre.
std::optional<std::vector<int>> BandsAtCentres(const Sensor& sensor,
                                               const std::vector<double>& wavelength);

}  // namespace litvis
