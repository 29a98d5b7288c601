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
//   diagnostic depths          for a sensor with diagnostic bands, how
//                              their depths below the hull differ, and
//                              how the shape of those depths (the ratios
//                              between them: kaolinite's 2.165 over its
//                              2.205 um) differs;
//   combined score             the likelihood that the two are of one
//                              mineral: a logistic function of these
//                              sub-scores (SensorTerms), with the VNIR and
//                              SWIR slopes apart, under a model fitted on a
//                              reference library for the sensor.
// For a sensor with diagnostic bands (ASTER's 2.165, 2.205, 2.26 and
// 2.33 um, WorldView-3's SWIR 5 to 8, where the Al-OH, Mg-OH and carbonate
// absorptions of clays, micas, sulfates and carbonates fall) each pair also
// lists those bands' depths below the hull, the unknown's over the entry's,
// as its features. Pure functions over arrays, as match.h; Rank may be
// called from several threads at once.

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "match/identify.h"
#include "match/match.h"
#include "match/sensor.h"

namespace litvis {

// Fewer bands than this in common make no comparison.
inline constexpr int kMinCommonBands = 3;

// The values (percent, NaN where a band has none) over the upper convex
// hull through the bands that have values, ordered by centre, in percent:
// 100 on the hull, less below it; NaN where a band has no value. A value
// of 0 or less makes the hull meaningless there: such a band counts as
// lying on it.
std::vector<double> ContinuumRemovedAtBands(const Sensor& sensor, std::span<const double> values);

// The sub-scores of a pair at a sensor's bands, the terms of the score's
// model. Distances are 0 for two curves alike; likenesses 1.
enum SensorTerm {
  kSensorSlope,               // S, the slope distance over the common bands
  kSensorSlopeLikeness,       // exp(-S / kSensorSlopeScale)
  kSensorVnirSlope,           // S over the bands below 1 um (the iron slope)
  kSensorSwirSlope,           // S over the bands from 1 um
  kSensorLogShape,            // RMS difference of the centred log reflectance
  kSensorContinuumAngle,      // radians
  kSensorContinuumLikeness,   // exp(-angle / kSensorContinuumScale)
  kSensorAngle,               // SAM over the bands, radians
  kSensorDiagnosticDepth,     // mean |depth difference| of the diagnostic bands, fractions
  kSensorDiagnosticShape,     // angle between the diagnostic bands' depths, radians
  kSensorDiagnosticRatio,     // |ln| of the diagnostic depths' sum, unknown's over entry's
  kSensorSwirDepth,           // mean |depth difference| of the bands from 1 um, fractions
  kSensorContrastShape,       // the log shape once the entry's contrast is scaled to fit
  kSensorContrast,            // |ln| of that scale
  kSensorTerms,
};
using SensorTerms = std::array<double, kSensorTerms>;

inline constexpr double kSensorSlopeScale = 0.1;
inline constexpr double kSensorContinuumScale = 0.3;  // radians

// The score: logistic(intercept + weights . terms), the likelihood that
// the two are of one mineral.
struct SensorModel {
  double intercept = 0;
  SensorTerms weights{};
};

// The model a sensor's pairs are scored with: fitted on the minerals of a
// reference library seen through it (litvis_sensor_eval --fit), one for
// WorldView-3, one for ASTER, and one fitted without diagnostic bands for
// any other sensor.
const SensorModel& SensorModelFor(const Sensor& sensor);

// Raised whenever the terms, the models above, the mineral ranking at the
// bands or the confidence's fit change: a confidence calibration an index
// keeps from before is then refused and fitted again.
inline constexpr int kSensorModelVersion = 1;

// The score of a pair's terms under a model, 0 to 1.
double SensorScore(const SensorTerms& terms, const SensorModel& model);

// A pair at the bands: its report, and the terms its score comes from.
struct SensorPair {
  PairScore pair;
  SensorTerms terms{};
};

// The terms of `unknown` against `candidate` (percent per band) over the
// bands listed (ordered by centre), and the pair's report without its
// score: the angles, the slope distance, the diagnostic bands' depths as
// features.
SensorPair CompareAtBands(const Sensor& sensor, std::span<const double> unknown,
                          std::span<const double> candidate, const std::vector<int>& bands);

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
                              const std::function<bool(int)>& skip = {}) const;
  // The same, not yet scored nor ranked: every pair and its terms, in the
  // candidates' order (to score under other models).
  std::vector<SensorPair> Compare(std::span<const double> unknown, const MatchSettings& request,
                                  const std::function<bool(int)>& skip = {}) const;

  // Rank, and the best mixture when the request asks for one.
  MatchResult Match(std::span<const double> unknown, const MatchSettings& request) const;

 private:
  // The bands the unknown has a value at within the request's range, in
  // the sensor's order.
  std::vector<int> GivenBands(std::span<const double> unknown, const MatchSettings& request) const;

  Sensor sensor_;
  std::vector<int> entries_;
  std::vector<std::vector<double>> values_;
};

// The confidence at a sensor's bands. Minerals alike at a few broad bands
// crowd a ranking's head, and identify.h's model, which shares the
// probability among the first ten and "none", gave a clear first far less
// confidence than the share of such firsts that are right. Here the
// confidences rest on margins in log-odds L(s) of the minerals' scores and
// on how well the first fits at all, L(s1):
//   the first's       first(L(s1) - L(s2), L(s1));
//   the first two's   together pair(L(s2) - L(s3), L(s1)), not below the
//                     first's alone: a close pair well apart from the
//                     third is likely to hold the right one; the second's
//                     confidence is what the two have beyond the first's,
//                     or what it would have as one of the others where
//                     that is more;
//   any other's       a share of what the two leave, first(L(sk) - L(s1),
//                     L(sk)) as its own;
// each a MarginModel. A ranking that lacks a second or third mineral is
// taken to have one of score 1e-6 there. The level term lets a first
// that fits poorly, whatever its margin, count for less.
struct MarginModel {
  double intercept = 0, margin = 1, level = 0;
  double operator()(double m, double l) const { return Logistic(intercept + margin * m + level * l); }
};
// A first whose log-odds lie below `floor` fits worse than all but
// kSensorFloorShare of the right firsts of the fit's cases: it is taken for
// something the catalogue does not hold (a leaf against the minerals), and
// every confidence is 0, the verdict unidentified.
inline constexpr double kSensorFloorShare = 0.05;
struct SensorCalibration {
  MarginModel first;
  MarginModel pair;
  double floor = -1e300;
};
void SetSensorConfidences(std::vector<MineralMatch>& minerals, const SensorCalibration& calibration);
// The models under which leave-one-out cases' firsts, and the first pairs
// of those whose first is not identified, are most likely right or wrong
// as they were (logistic regression by Newton's method).
SensorCalibration FitSensorCalibration(const std::vector<CalibrationCase>& cases);

// The verdict at a sensor's bands, from confidences SetSensorConfidences
// set: identified when the first reaches kIdentifiedAt, ambiguous when it
// does not but the first two together do, else unidentified (MakeVerdict).
// Few broad bands tell fewer minerals apart: a close second makes the
// verdict ambiguous rather than a guess.
Verdict SensorVerdict(const std::vector<MineralMatch>& minerals);

}  // namespace litvis
