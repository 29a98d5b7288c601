#pragma once
// --sensor NAME|FILE, as export and match take it, and the files it reads.

#include <cstdint>
#include <optional>
#include <string>

#include "export/entry_values.h"
#include "export/sensor_export.h"
#include "match/sensor.h"

namespace litvis {

// A built-in sensor by name (letter case ignored), else the file at that
// path read as a sensor file (app/sensor_files.h). Raises UsageError in
// one line naming the value (after `option`, as the command line gave it)
// and why.
Sensor SensorFromOption(const std::string& value, const std::string& option = "--sensor");

// The bytes of a plain file of at most `limit` bytes; none with `why` for
// a file that is missing, no plain file (never waited on: a FIFO is
// refused), larger, or unreadable.
std::optional<std::string> ReadSmallFile(const std::string& path, std::uint64_t limit,
                                         std::string& why);

// A spectrum (micrometres; values times `toPercent` in percent, NaN where
// a channel has none) at the sensor's bands.
SensorValues EntryAtSensor(const Sensor& sensor, std::span<const float> wavelength,
                           std::span<const float> values, double toPercent);

}  // namespace litvis
