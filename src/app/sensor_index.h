#pragma once
// A library at a sensor's bands, kept in its index: `litvis index
// --sensor NAME` convolves every entry once as it makes the index, and
// `match --library INDEX --sensor NAME` takes the values from there rather
// than convolving the whole library on every run.
//
// A sensor is known in the index by its responses (a digest of every
// band's support and weights), not by its name, so that a sensor file
// named another way is still found, and one whose responses changed is
// not: its values are convolved anew.

#include <optional>
#include <string>
#include <vector>

#include "library/index.h"
#include "library/library.h"
#include "match/sensor.h"
#include "match/sensor_match.h"

namespace litvis {

// The library entry as the sensor sees it: its own channels, its values in
// percent. The one way match and the index both convolve an entry.
std::vector<double> LibraryEntryAtSensor(const Sensor& sensor, const Library::Entry& entry);

// The digest the index knows a sensor by: 16 hexadecimal digits.
std::string SensorDigest(const Sensor& sensor);

// The tables `sensors` and `sensor_values` of an index, with every entry
// at each of `sensors` (one of the same responses as another once); with
// `calibrate`, also `sensor_calibration`: match's confidence at each
// sensor's bands, fitted as match fits it over the whole library, which
// is nearly all of a match's time at a sensor.
IndexAddition SensorValuesTable(std::vector<Sensor> sensors, bool calibrate = true);

// The values an index holds of `entries` (numbers) at `sensor`, in that
// order; none when the library is no index, holds no values of that
// sensor, or lacks one of the entries.
std::optional<std::vector<std::vector<double>>> StoredSensorValues(const Library& library,
                                                                  const Sensor& sensor,
                                                                  const std::vector<int>& entries);

// The confidence calibration an index holds for `matcher`'s entries at its
// sensor, fitted over the whole wavelength range; none unless it was
// fitted at the same responses, under this litvis's sensor score model
// (its version and the model the sensor is scored with) and over the same
// entries, so that it is what CalibrateAtSensor would fit now.
std::optional<SensorCalibration> StoredSensorCalibration(const Library& library,
                                                         const SensorMatcher& matcher);

}  // namespace litvis
