// Arbitrary bytes as a sensor file and as values at a sensor's bands. The
// first byte chooses the reading: a sensor file (then the sensor it gives
// sees a fixed spectrum), or band values at one of the built-in sensors.
// Every bad input must end in SensorError, never a crash.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "match/sensor.h"
#include "app/sensor_files.h"
#include "match/sensor_match.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] % 2 == 0) {
      const litvis::Sensor sensor = litvis::ParseSensorFile(text, "fuzz.csv");
      std::vector<double> w, r;
      for (int k = 0; k < 300; ++k) {
        w.push_back(0.3 + 0.008 * k);
        r.push_back(40 + 10 * std::sin(k / 7.0));
      }
      const std::vector<double> values = litvis::BandValues(sensor, w, r);
      litvis::ContinuumRemovedAtBands(sensor, values);
    } else {
      const std::vector<litvis::Sensor>& sensors = litvis::BuiltInSensors();
      const litvis::Sensor& sensor = sensors[(data[0] / 2) % sensors.size()];
      if (const auto table = litvis::ParseBandValues(text, "fuzz.csv", sensor, 0)) {
        for (const litvis::BandSpectrum& s : table->spectra) litvis::ContinuumRemovedAtBands(sensor, s.values);
      }
    }
  } catch (const litvis::SensorError&) {
  }
  return 0;
}
