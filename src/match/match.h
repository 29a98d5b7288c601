#pragma once
// Which catalogue entries does an unknown spectrum look like?
//
// Pure functions over arrays; nothing here reads a file or writes one. The
// command that reads unknowns and the catalogue lives in app/
// (match_command), its writers in export/ (match_report).
//
// Order of calls: make one Matcher from the candidates (each entry's
// analysed spectrum, spectrum/analysed_spectrum.h), then Match each
// unknown. The Matcher keeps what one unknown's pairs share with the next
// (resampling matrices, candidates on a common grid, their continua), so a
// batch of unknowns from one instrument pays for that once.
//
// A pair is brought to one grid over its overlap: the spectrum with more
// channels there is resampled to the channels of the other (Gaussian
// responses; FWHM from the source where it states one, else the channel
// spacing). On that grid each side gets its continuum from the graph's own
// hull routine and its bands from the graph's own band detector
// (AnalysedSpectrum::Analyse). Scores:
//   angle on reflectance       the spectral angle between the two curves;
//   angle on continuum removal the spectral angle between the band depths
//                              (100 minus the continuum-removed percent);
//   feature fit                for each candidate band deeper than
//                              kFeatureMinDepth: over the band's interval
//                              between its shoulders (the hull vertices
//                              either side) a straight local continuum for
//                              each side, then the unknown's depths fitted
//                              by least squares as gain * candidate's depths
//                              + offset; the fit is the coefficient of
//                              determination (0 when the gain is not
//                              positive), the depth ratio the gain; both
//                              averaged with the band depths as weights.
//                              The same for the unknown's bands against the
//                              candidate ("unknown feature fit"), so a
//                              candidate is not let off for bands the
//                              unknown has and it lacks.
//   combined score             kWeightAngle * exp(-angle on reflectance /
//                              kAngleScale) + kWeightContinuumAngle *
//                              exp(-angle on continuum removal /
//                              kContinuumAngleScale) + kWeightFeatures *
//                              (mean of the two feature fits), between 0
//                              and 1, higher is better.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "match/resample.h"
#include "spectrum/analysed_spectrum.h"

namespace litvis {

// What is wrong with an unknown, in words for the line that names it.
class MatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The weights of the combined score and the scales that turn an angle into
// a likeness; --help and the README state them.
inline constexpr double kWeightAngle = 0.2;
inline constexpr double kAngleScale = 0.1;  // radians
inline constexpr double kWeightContinuumAngle = 0.4;
inline constexpr double kContinuumAngleScale = 0.25;  // radians
inline constexpr double kWeightFeatures = 0.4;
// Bands shallower than this (percent below the hull) are no features.
inline constexpr double kFeatureMinDepth = 3.0;
// Fewer channels than this in common make no comparison.
inline constexpr int kMinCommonChannels = 10;

// A spectrum as matching takes it: ascending wavelengths in micrometres,
// reflectance in percent, each channel's FWHM in micrometres when the
// source states one.
struct MatchSpectrum {
  std::vector<double> wavelength;
  std::vector<double> reflectance;
  std::vector<double> fwhm;  // empty: the channel spacing
};

// Channels as a reader gives them, in any order: wavelengths in
// micrometres, values times `toPercent` in percent. Deleted channels (below
// kDeletedValue), NaN and infinite values are dropped; a wavelength given
// twice keeps the mean of its values. Raises MatchError for a wavelength of
// zero or less, when nothing is left or too little, and when no value is
// above 0.
inline constexpr double kDeletedValue = -1e30;

// A reflectance of exactly 0 on the hull is a division by zero for the
// continuum; a dark channel stays dark at this floor (percent) in every
// curve matching analyses.
inline constexpr double kDarkestPercent = 1e-4;
MatchSpectrum PrepareSpectrum(std::span<const double> wavelength, std::span<const double> values,
                              double toPercent, std::span<const double> fwhm = {});

// A catalogue entry: the number the list gives it and its analysed
// spectrum (points, hull, bands), which must outlive the Matcher made from
// it: the Matcher reads the analysis where it lies rather than copy it.
struct MatchCandidate {
  int entry = 0;
  SpectrumView spectrum;
};

// One band of a candidate on the common grid and how the unknown fits it.
struct FeatureFit {
  double wavelength = 0;    // micrometres, the band's minimum
  double depth = 0;         // percent below the local continuum
  double fit = 0;           // 0..1
  double depthRatio = 0;    // the unknown's depth over the candidate's
  double shift = 0;         // micrometres, the unknown's band centre minus the candidate's
  double unknownDepth = 0;  // percent, the unknown's deepest below its local continuum there
};

struct PairScore {
  int entry = 0;
  double score = 0;
  double angleReflectance = 0;  // radians
  double angleContinuum = 0;    // radians
  std::optional<double> featureFit;         // none when the candidate has no features
  std::optional<double> depthRatio;
  std::optional<double> unknownFeatureFit;  // none when the unknown has no features
  std::optional<double> shift;              // micrometres, depth-weighted
  std::vector<FeatureFit> features;
  int channels = 0;          // of the common grid
  bool unknownGrid = false;  // the common grid is the unknown's channels
  // At a sensor's bands (sensor_match.h): the mean difference of the two
  // sides' log-reflectance slopes between neighbouring bands; none
  // elsewhere.
  std::optional<double> slopeDistance;
};

// A mixture's part of less than this share of the two is dropped and the
// other entry fitted alone (entryB is then 0).
inline constexpr double kMixtureLeastPart = 0.05;

struct Mixture {
  int entryA = 0;
  int entryB = 0;  // 0: one entry (with the offset) fits as well
  double fractionA = 0;
  double fractionB = 0;
  double offset = 0;  // percent
  double rms = 0;     // percent
  int channels = 0;
};

struct MatchResult {
  std::vector<PairScore> ranked;  // best first; equal scores by entry number
  std::optional<Mixture> mixture;
};

// How one unknown is ranked: over which wavelengths, whether a mixture of
// two is looked for, and which entry (the unknown itself) is left out.
struct MatchSettings {
  std::optional<double> rangeLow;   // micrometres
  std::optional<double> rangeHigh;
  bool mixtures = false;
  int excludeEntry = 0;  // an entry that is the unknown itself
};

// A diagnostic band of a curve: its minimum, the hull vertices either side
// (its shoulders), and its depths below the straight continuum between
// them, ready for the fits against other curves.
struct Feature {
  int point = 0, left = 0, right = 0;  // slots
  double depth = 0;                    // percent, at the minimum
  double centre = 0;                   // micrometres, the depths' parabola vertex
  std::vector<double> depths;          // fractions, slots left..right
  double mean = 0, spread = 0;         // of the depths: mean, sum of squared deviations
};

// One curve on a grid with the viewer's continuum and bands over it. Not
// copied: `values` may show its own `analysed`.
struct GridCurve {
  GridCurve() = default;
  GridCurve(const GridCurve&) = delete;
  GridCurve& operator=(const GridCurve&) = delete;

  SpectrumView values;
  std::vector<Feature> features;  // one per shoulder interval, deepest first
  // What `values` shows when the curve was made on its grid here; empty
  // when it shows a candidate's own analysis.
  AnalysedSpectrum analysed;
};

// The features of a curve whose continuum and bands are computed: bands
// deeper than kFeatureMinDepth, one per interval between shoulders (a
// doublet's two minima share theirs), at most kMaxFeatures.
inline constexpr int kMaxFeatures = 12;
std::vector<Feature> FeaturesOf(const SpectrumView& values);

// The curve on `wavelength` (strictly ascending) with its continuum and
// bands. Raises MatchError, with AnalysedSpectrum::Analyse's reason, when
// it cannot be analysed.
std::unique_ptr<GridCurve> MakeGridCurve(std::span<const double> wavelength,
                                         std::span<const double> reflectance);

// A spectrum's own continuum and bands, over its own channels; one of more
// than kOwnCurveChannels channels is first convolved to that many evenly
// spread over its range, so that it is drawn as finely as the viewer's
// entries beside it.
inline constexpr int kOwnCurveChannels = 800;
std::unique_ptr<GridCurve> OwnCurve(const MatchSpectrum& spectrum);

// How `unknown` fits candidate `bands` over each band's shoulders; both
// curves on one grid.
std::vector<FeatureFit> FitFeatures(const GridCurve& candidate, const GridCurve& unknown);

// Mixtures are sought among this many of the best entries by the
// single-entry score, so that their cost grows with the library, not with
// its square.
inline constexpr int kMixtureCandidates = 50;

// The best two-entry mixture a * A + b * B + c (a, b >= 0) of `unknown`,
// over the candidates' curves on the same channels (rows of `candidates`).
std::optional<Mixture> BestMixture(const std::vector<double>& unknown,
                                   const std::vector<std::vector<double>>& candidates,
                                   const std::vector<int>& entries);

// Every score of one pair whose curves are on one grid (the same
// channels): the two angles, the feature fits both ways and the combined
// score. The step each ranking repeats for each candidate.
PairScore ScorePair(int entry, const GridCurve& candidate, const GridCurve& unknown);

// The combined score's weights and scales; the defaults are the ones
// matching uses (and --help states). Other values are for measuring what
// each part contributes.
struct ScoreWeights {
  double angle = kWeightAngle, angleScale = kAngleScale;
  double continuum = kWeightContinuumAngle, continuumScale = kContinuumAngleScale;
  double features = kWeightFeatures;
};

// The combined score from the sub-scores, as the ranking uses it.
double CombinedScore(const PairScore& pair, const ScoreWeights& weights = {});

class Matcher {
 public:
  explicit Matcher(std::vector<MatchCandidate> candidates);
  ~Matcher();

  // Raises MatchError when the unknown can be compared with no candidate.
  MatchResult Match(const MatchSpectrum& unknown, const MatchSettings& request);

 private:
  struct Grid;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace litvis
