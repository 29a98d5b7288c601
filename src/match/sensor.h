#pragma once
// Sensors: instruments that see a spectrum through a few broad bands.
//
// A sensor is its bands, each a response function sampled over its support
// (the wavelengths where it responds). A spectrum as the sensor sees it has
// one value per band: the response-weighted mean of the spectrum over the
// band's support, the spectrum interpolated linearly onto the support's
// wavelengths. A band has no value (NaN) when the support points the
// spectrum covers hold less than kBandCover of the response's weight: a
// point is covered when it lies between two of the spectrum's channels no
// further apart than the band's FWHM. A value made up from a spectrum's edge
// or across a gap of deleted channels would be a guess, not a measurement.
//
// Built in: ASTER (its 9 VNIR and SWIR bands), WorldView-3 (16),
// Sentinel-2 (13) and Landsat 8 (7) from the response functions the USGS
// publishes with its spectral library (sensor_tables.cpp, generated), and
// AVIRIS (1996) from that library's channel centres and widths with
// Gaussian responses. Any other sensor comes from a file (app/sensor_files.h).

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace litvis {

// What is wrong with a sensor's definition or with values at its bands,
// in words for the line that names the file.
class SensorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SensorBand {
  std::string name;   // how tables name it: "B3N", "SWIR5", "B8A"
  std::string label;  // a longer name where the sensor has one ("Coastal aerosol")
  double centre = 0;  // micrometres
  double fwhm = 0;    // micrometres
  std::vector<double> wavelength;  // the response's support, ascending, micrometres
  std::vector<double> response;    // relative, one per wavelength
};

struct Sensor {
  std::string name;    // "worldview3", or the file a sensor came from
  std::string title;   // "WorldView-3", as tables and headers say it; empty for a file
  std::string source;  // where its responses come from, in one line
  std::vector<SensorBand> bands;
  // Bands (indices) whose depths tell minerals apart where the sensor's
  // few broad bands resolve no absorption's shape: ASTER's 2.165, 2.205,
  // 2.26 and 2.33 um, WorldView-3's SWIR 5 to 8. Empty for most sensors.
  std::vector<int> diagnostic;
};

inline constexpr double kBandCover = 0.99;

// The built-in sensors, in the order `litvis sensors` lists them.
const std::vector<Sensor>& BuiltInSensors();
// The built-in sensor of this name, ASCII letter case ignored; null if none.
const Sensor* FindBuiltInSensor(std::string_view name);

// A sensor of Gaussian responses with these centres and FWHMs
// (micrometres), each sampled every FWHM / 20 over 1.5 FWHM either side of
// its centre (beyond that lies less than 0.05 % of its weight). Bands are
// named 1, 2, ... where `names` is empty. Raises SensorError for a centre or
// width that is not positive, or names of another count.
Sensor GaussianSensor(std::string name, std::string title, std::span<const double> centres,
                      std::span<const double> fwhm, std::vector<std::string> names = {});

// The spectrum (wavelengths in micrometres, in any order; values in any
// unit) at the sensor's bands: one value per band, NaN where the band has
// none. Channels with no value (NaN, infinite, or below -1e30 as libraries
// mark deleted ones) are left out; a wavelength given twice counts with
// the mean of its values.
std::vector<double> BandValues(const Sensor& sensor, std::span<const double> wavelength,
                               std::span<const double> values);

// The band a table names: by name (ASCII letter case ignored), else by its
// number from 1; -1 when it names none.
int FindBand(const Sensor& sensor, std::string_view name);

// "9 ASTER bands"; for a sensor without a title, "1 band of camera.csv".
std::string BandsPhrase(const Sensor& sensor, std::size_t count);

}  // namespace litvis
