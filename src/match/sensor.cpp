/*
 * Turns a spectrum into one value per sensor band, and supplies the sensor definitions this needs.
 * Definitions come from response tables or from sampled Gaussians, and both end as the same
 * wavelength and response pairs, so the averaging treats them alike. A spectrum is first cleaned
 * into strictly ascending channels; each band then walks its support and those channels together
 * in one forward pass. The built-in sensors are made on first use and shared from then on; nothing
 * else here keeps state between calls.
 */
#include "match/sensor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "match/sensor_tables.h"
#include "text/counted.h"

namespace litvis {

namespace {

// Names of sensors and bands compare in ASCII letter case only, whatever
// the locale (matching links against nothing but the spectrum and the
// machine, so not against the text leaf's own helper).
bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Library files mark a channel without a value by a huge negative number.
constexpr double kDeletedBelow = -1e30;

// The bands whose depths tell the clays, micas, carbonates and sulfates
// apart at these sensors: their Al-OH, Mg-OH and CO3 bands.
std::vector<int> DiagnosticBands(const Sensor& sensor) {
  // The sensor's name must match exactly here, in lower case; any other sensor gets an empty list.
  // Each band name must exist in the sensor, since FindBand's -1 would be stored as an index.
  std::vector<std::string> names;
  if (sensor.name == "aster") names = {"B5", "B6", "B7", "B8"};
  if (sensor.name == "worldview3") names = {"SWIR5", "SWIR6", "SWIR7", "SWIR8"};
  std::vector<int> bands;
  for (const std::string& name : names) bands.push_back(FindBand(sensor, name));
  return bands;
}

Sensor FromTable(const sensor_tables::Sensor& table) {
  Sensor sensor;
  sensor.name = table.name;
  sensor.title = table.title;
  sensor.source =
      "the spectral response functions the USGS publishes with its Spectral Library Version 7";
  const auto gridAt = [&](int i) {
    // Without a grid of its own, a table counts in steps of 1 nm from its first wavelength. The
    // micrometres are rounded to float before widening, so they equal the same wavelength held in
    // single precision, and BandValue's exact comparison can hit.
    return table.grid ? static_cast<double>(table.grid[i])
                      : static_cast<double>(static_cast<float>((table.firstNanometre + i) / 1000.0));
  };
  for (int b = 0; b < table.bandCount; ++b) {
    const sensor_tables::Band& t = table.bands[b];
    SensorBand band;
    band.name = t.name;
    band.label = t.label;
    band.centre = t.centre;
    band.fwhm = t.fwhm;
    for (int k = 0; k < t.count; ++k) {
      // The grid is indexed from the table's start but the response from the band's own: with
      // first 100, k = 2 pairs grid point 102 with response[2].
      band.wavelength.push_back(gridAt(t.first + k));
      band.response.push_back(t.response[k]);
    }
    sensor.bands.push_back(std::move(band));
  }
  // Has to follow the loop above, because the names are looked up in the sensor's filled bands.
  sensor.diagnostic = DiagnosticBands(sensor);
  return sensor;
}

std::vector<Sensor> MakeBuiltIns() {
  std::vector<Sensor> sensors;
  for (const sensor_tables::Sensor& table : sensor_tables::Sensors())
    sensors.push_back(FromTable(table));
  const std::span<const float> c = sensor_tables::AvirisCentres(), w = sensor_tables::AvirisWidths();
  const std::vector<double> centres(c.begin(), c.end()), widths(w.begin(), w.end());
  Sensor aviris = GaussianSensor("aviris", "AVIRIS", centres, widths);
  aviris.source =
      "Gaussian responses at the AVIRIS (1996) channel centres and widths of the USGS Spectral "
      "Library Version 7";
  sensors.push_back(std::move(aviris));
  return sensors;
}

// The spectrum's channels with values, ascending, each wavelength once.
struct Channels {
  std::vector<double> wavelength, value;
};

// Wavelengths come out strictly ascending, which BandValue's search and its division by the gap
// rely on. If the two inputs differ in length, the surplus of the longer is ignored.
Channels Clean(std::span<const double> wavelength, std::span<const double> values) {
  std::vector<std::pair<double, double>> points;
  const std::size_t n = std::min(wavelength.size(), values.size());
  points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = wavelength[i], v = values[i];
    // Negative values above the deleted mark are kept, as slightly negative reflectance is still a
    // reading.
    if (std::isfinite(w) && w > 0 && std::isfinite(v) && v >= kDeletedBelow) points.emplace_back(w, v);
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Channels out;
  out.wavelength.reserve(points.size());
  out.value.reserve(points.size());
  // Each pass takes a run of equal wavelengths, i up to j: 2.2 given with 0.4 and 0.6 becomes one
  // channel of 0.5.
  for (std::size_t i = 0; i < points.size();) {
    std::size_t j = i;
    double sum = 0;
    while (j < points.size() && points[j].first == points[i].first) sum += points[j++].second;
    out.wavelength.push_back(points[i].first);
    out.value.push_back(sum / static_cast<double>(j - i));
    i = j;
  }
  return out;
}

double BandValue(const SensorBand& band, const Channels& s) {
  const std::vector<double>& w = s.wavelength;
  if (w.empty() || band.wavelength.empty()) return std::nan("");
  // The weight of the whole support, the weight of its covered points, and the weighted sum over
  // those covered points.
  double total = 0, covered = 0, sum = 0;
  // Support points ascend, so the spectrum's channel after each one only
  // moves forward.
  std::size_t after = static_cast<std::size_t>(
      std::lower_bound(w.begin(), w.end(), band.wavelength.front()) - w.begin());
  for (std::size_t k = 0; k < band.wavelength.size(); ++k) {
    const double x = band.wavelength[k], r = band.response[k];
    total += r;
    while (after < w.size() && w[after] < x) ++after;
    // Past the last channel the loop goes on rather than stopping, so that the uncovered points
    // still count in total.
    if (after == w.size()) continue;
    double value = 0;
    if (w[after] == x) {
      value = s.value[after];
    } else {
      // The point lies before the first channel, so there is nothing to interpolate from.
      if (after == 0) continue;
      const std::size_t before = after - 1;
      const double gap = w[after] - w[before];
      if (gap > band.fwhm) continue;
      const double t = (x - w[before]) / gap;
      value = s.value[before] + t * (s.value[after] - s.value[before]);
    }
    covered += r;
    sum += r * value;
  }
  // With a total of 40, a covered weight of 39.5 falls short of 39.6 and gives NaN. The first test
  // also keeps an all-zero response from dividing by zero.
  if (!(total > 0) || covered < kBandCover * total) return std::nan("");
  // Dividing by the covered weight, not the total, keeps a few missed points from pulling the mean
  // down.
  return sum / covered;
}

}  // namespace

const std::vector<Sensor>& BuiltInSensors() {
  // Initialised once even when threads race for the first call, and never changed, so references
  // and pointers into it stay valid while the program runs.
  static const std::vector<Sensor> sensors = MakeBuiltIns();
  return sensors;
}

const Sensor* FindBuiltInSensor(std::string_view name) {
  for (const Sensor& sensor : BuiltInSensors()) {
    if (SameName(sensor.name, name)) return &sensor;
  }
  return nullptr;
}

Sensor GaussianSensor(std::string name, std::string title, std::span<const double> centres,
                      std::span<const double> fwhm, std::vector<std::string> names) {
  // Both counts are checked before the loop, which indexes the widths and names by the centre's
  // position.
  if (centres.size() != fwhm.size()) {
    throw SensorError(Counted(centres.size(), "band centre", "band centres") + " but " +
                      Counted(fwhm.size(), "width", "widths"));
  }
  if (!names.empty() && names.size() != centres.size()) {
    throw SensorError(Counted(names.size(), "band name", "band names") + " for " +
                      Counted(centres.size(), "band", "bands"));
  }
  Sensor sensor;
  sensor.name = std::move(name);
  sensor.title = std::move(title);
  sensor.source = "Gaussian responses at the band centres and widths given";
  // FWHM = sigma * sqrt(8 ln 2), about 2.355 sigma.
  const double sigmaPerFwhm = 1.0 / std::sqrt(8.0 * std::numbers::ln2);
  for (std::size_t b = 0; b < centres.size(); ++b) {
    // The comparisons are negated so that NaN fails them too; infinity needs the separate tests.
    if (!(centres[b] > 0) || !(fwhm[b] > 0) || !std::isfinite(centres[b]) || !std::isfinite(fwhm[b])) {
      throw SensorError("band " + std::to_string(b + 1) +
                        ": a centre and a width must be positive numbers");
    }
    SensorBand band;
    band.name = names.empty() ? std::to_string(b + 1) : names[b];
    band.centre = centres[b];
    band.fwhm = fwhm[b];
    const double sigma = fwhm[b] * sigmaPerFwhm;
    // 61 points, symmetric about the centre. At k = 10 the offset is half the FWHM and the
    // response 0.5.
    for (int k = -30; k <= 30; ++k) {
      const double offset = fwhm[b] * k / 20.0;
      band.wavelength.push_back(centres[b] + offset);
      band.response.push_back(std::exp(-offset * offset / (2 * sigma * sigma)));
    }
    sensor.bands.push_back(std::move(band));
  }
  return sensor;
}

std::vector<double> BandValues(const Sensor& sensor, std::span<const double> wavelength,
                               std::span<const double> values) {
  // Cleaned once for all bands, since sorting does not depend on the band.
  const Channels channels = Clean(wavelength, values);
  std::vector<double> out;
  out.reserve(sensor.bands.size());
  for (const SensorBand& band : sensor.bands) out.push_back(BandValue(band, channels));
  return out;
}

// Names go first, so a band actually called "8" wins over the eighth band.
int FindBand(const Sensor& sensor, std::string_view name) {
  for (std::size_t b = 0; b < sensor.bands.size(); ++b) {
    if (SameName(sensor.bands[b].name, name)) return static_cast<int>(b);
  }
  int number = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
  // The whole text must be a number in range: with bands B1 and B2, "2" gives index 1, while "0",
  // "3" and "2x" give -1.
  if (!name.empty() && ec == std::errc() && end == name.data() + name.size() && number >= 1 &&
      number <= static_cast<int>(sensor.bands.size()))
    return number - 1;
  return -1;
}

std::string BandsPhrase(const Sensor& sensor, std::size_t count) {
  if (sensor.title.empty()) return Counted(count, "band", "bands") + " of " + sensor.name;
  return std::to_string(count) + " " + sensor.title + (count == 1 ? " band" : " bands");
}

}  // namespace litvis
