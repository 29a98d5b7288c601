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

namespace litvis {

// The library entry as the sensor sees it: its own channels, its values in
// percent. The one way match and the index both convolve an entry.
std::vector<double> LibraryEntryAtSensor(const Sensor& sensor, const Library::Entry& entry);

// The digest the index knows a sensor by: 16 hexadecimal digits.
std::string SensorDigest(const Sensor& sensor);

// The tables `sensors` and `sensor_values` of an index, with every entry
// at each of `sensors` (one of the same responses as another once).
IndexAddition SensorValuesTable(std::vector<Sensor> sensors);

// The values an index holds of `entries` (numbers) at `sensor`, in that
// order; none when the library is no index, holds no values of that
// sensor, or lacks one of the entries.
std::optional<std::vector<std::vector<double>>> StoredSensorValues(const Library& library,
                                                                  const Sensor& sensor,
                                                                  const std::vector<int>& entries);

}  // namespace litvis
