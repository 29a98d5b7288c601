#pragma once
// Which catalogue entries does an unknown measured by a sensor look like?
//
// An unknown at a sensor's bands (a pixel of ASTER or WorldView-3, say) has
// a value in each of a few broad bands: no channel grid on which the
// full-resolution score could find and fit absorption bands. The entries
// are seen through the same sensor (each band the response-weighted mean of
// the entry's kept points) and compared on the bands both have values in:
//   angle on reflectance       the spectral angle between the band values;
//   angle on continuum removal the spectral angle between the band depths
//                              below the upper convex hull over the bands
//                              (by centre), so that a band that lies below
//                              its neighbours counts as an absorption seen
//                              through the sensor;
//   combined score             kSensorWeightAngle * exp(-angle /
//                              kSensorAngleScale) + (1 - kSensorWeightAngle)
//                              * exp(-continuum angle /
//                              kSensorContinuumScale), 0 to 1.
// Pure functions over arrays, as match.h.

#include <span>
#include <vector>

#include "match/match.h"
#include "match/sensor.h"

namespace litvis {

inline constexpr double kSensorWeightAngle = 0.5;
inline constexpr double kSensorAngleScale = 0.05;     // radians
inline constexpr double kSensorContinuumScale = 0.2;  // radians
// Fewer bands than this in common make no comparison.
inline constexpr int kMinCommonBands = 3;

// The values (percent, NaN where a band has none) over the upper convex
// hull through the bands that have values, ordered by centre, in percent:
// 100 on the hull, less below it; NaN where a band has no value. A value
// of 0 or less makes the hull meaningless there: such a band counts as
// lying on it.
std::vector<double> ContinuumRemovedAtBands(const Sensor& sensor, std::span<const double> values);

class SensorMatcher {
 public:
  // Sees each candidate's kept points through the sensor, once.
  SensorMatcher(const Sensor& sensor, const std::vector<MatchCandidate>& candidates);
  // Candidates already at the sensor's bands (percent, NaN where none).
  SensorMatcher(const Sensor& sensor, std::vector<int> entries, std::vector<std::vector<double>> values);

  const Sensor& GetSensor() const { return sensor_; }
  // The candidates' values at the bands, in the order given (percent).
  const std::vector<std::vector<double>>& CandidateValues() const { return values_; }
  const std::vector<int>& Entries() const { return entries_; }

  // `unknown`: percent per band, NaN where it has none. Raises MatchError
  // when it shares fewer than kMinCommonBands with every candidate.
  MatchResult Match(std::span<const double> unknown, const MatchSettings& request) const;

 private:
  Sensor sensor_;
  std::vector<int> entries_;
  std::vector<std::vector<double>> values_;
};

}  // namespace litvis
