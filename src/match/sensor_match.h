#pragma once
// Which catalogue entries does an unknown measured by a sensor look like?
//
// An unknown at a sensor's bands (a pixel of ASTER or WorldView-3, say) has
// a value in each of a few broad bands: no channel grid on which the
// full-resolution score could find the shoulders of an absorption and fit
// its shape. The entries are seen through the same sensor and compared on
// the bands both have values in (of the candidates, only those that share
// the most of the unknown's bands: an angle over fewer bands is smaller for
// want of evidence, not for a better fit):
//   shape                      the band ratios: between each band and the
//                              next by centre, the difference of the two
//                              sides' log reflectance, divided by the
//                              square root of the bands' distance in
//                              micrometres, and averaged as absolute values
//                              (S, the slope distance). A ratio of two
//                              neighbouring bands is what a sensor keeps of
//                              an absorption between them (ASTER's band 6
//                              over bands 5 and 7 is kaolinite's doublet),
//                              it holds whatever the brightness, and the
//                              logarithm weighs a dark band's ratio as a
//                              bright one's;
//   angle on continuum removal the spectral angle between the band depths
//                              below the upper convex hull over the bands;
//   angle on reflectance       the spectral angle between the band values,
//                              reported beside them (SAM over the bands);
//   combined score             slope * exp(-S / slopeScale) + continuum *
//                              exp(-angle on continuum removal /
//                              continuumScale), 0 to 1.
// For a sensor with diagnostic bands (ASTER's 2.165, 2.205, 2.26 and
// 2.33 um, WorldView-3's SWIR 5 to 8, where the Al-OH, Mg-OH and carbonate
// absorptions of clays, micas, sulfates and carbonates fall) each pair also
// lists those bands' depths below the hull, the unknown's over the entry's,
// as its features. Pure functions over arrays, as match.h; Rank may be
// called from several threads at once.

#include <functional>
#include <span>
#include <vector>

#include "match/identify.h"
#include "match/match.h"
#include "match/sensor.h"

namespace litvis {

// The combined score's weights and scales; the defaults are the ones
// matching uses (--help and the README state them), chosen on the
// identification benchmark (bench/sensor_eval.cpp --weights).
struct SensorWeights {
  double slope = 0.8, slopeScale = 0.1;
  double continuum = 0.2, continuumScale = 0.3;  // radians
};

// Fewer bands than this in common make no comparison.
inline constexpr int kMinCommonBands = 3;

// The combined score from a pair's sub-scores.
double SensorScore(const PairScore& pair, const SensorWeights& weights = {});

// The values (percent, NaN where a band has none) over the upper convex
// hull through the bands that have values, ordered by centre, in percent:
// 100 on the hull, less below it; NaN where a band has no value. A value
// of 0 or less makes the hull meaningless there: such a band counts as
// lying on it.
std::vector<double> ContinuumRemovedAtBands(const Sensor& sensor, std::span<const double> values);

class SensorMatcher {
 public:
  // Sees each candidate's analysed points through the sensor, once.
  SensorMatcher(const Sensor& sensor, const std::vector<MatchCandidate>& candidates);
  // Candidates already at the sensor's bands (percent, NaN where none).
  SensorMatcher(const Sensor& sensor, std::vector<int> entries, std::vector<std::vector<double>> values);

  const Sensor& GetSensor() const { return sensor_; }
  // The candidates' values at the bands, in the order given (percent).
  const std::vector<std::vector<double>>& CandidateValues() const { return values_; }
  const std::vector<int>& Entries() const { return entries_; }

  // Every candidate but request.excludeEntry and those `skip` names, scored
  // against `unknown` (percent per band, NaN where it has none) on the
  // bands within the request's range, best first (equal scores by entry).
  // Raises MatchError when it shares fewer than kMinCommonBands with every
  // one.
  std::vector<PairScore> Rank(std::span<const double> unknown, const MatchSettings& request,
                              const std::function<bool(int)>& skip = {},
                              const SensorWeights& weights = {}) const;

  // Rank, and the best mixture when the request asks for one.
  MatchResult Match(std::span<const double> unknown, const MatchSettings& request) const;

 private:
  Sensor sensor_;
  std::vector<int> entries_;
  std::vector<std::vector<double>> values_;
};

// The verdict at a sensor's bands. Few broad bands tell fewer minerals
// apart, and the confidences spread over several: when no mineral reaches
// kIdentifiedAt but the best is more likely than "none of the library"
// (the confidence the model leaves over), the verdict is ambiguous between
// the first two rather than unidentified; otherwise as MakeVerdict.
Verdict SensorVerdict(const std::vector<MineralMatch>& minerals);

}  // namespace litvis
