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
//   angle by regions           the angle on continuum removal taken
//                              over each of kScoreRegions on its own
//                              (the visible and near infrared, the 1.0 to
//                              1.8, 1.8 to 2.1 and 2.1 to 2.5 um regions),
//                              then averaged, so that the weak features of
//                              the short-wave infrared count as much as a
//                              deep broad band;
//   combined score             the likelihood that the two are spectra of
//                              one mineral, between 0 and 1, higher is
//                              better: a logistic function of the
//                              sub-scores (ScoreTerms) with the weights of
//                              kScoreModel, fitted on a reference library's
//                              pairs of spectra (same mineral or not).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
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

// The scales that turn an angle or a shift into a likeness (exp(-x /
// scale)) among the combined score's terms.
inline constexpr double kAngleScale = 0.1;            // radians
inline constexpr double kContinuumAngleScale = 0.25;  // radians
inline constexpr double kSlopeAngleScale = 0.3;       // radians
// The span of a slope: wide enough that one channel's noise does not make
// it, narrow enough to keep a doublet's two bands apart.
inline constexpr double kSlopeSpan = 0.015;  // micrometres
inline constexpr double kShiftScale = 0.01;           // micrometres
// The regions of the angle by regions: upper ends in micrometres (the last
// one open). A region with fewer than kRegionMinChannels channels of a
// pair's grid is left out of its mean.
inline constexpr double kScoreRegions[] = {1.0, 1.8, 2.1};
inline constexpr int kRegionMinChannels = 5;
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
  double low = 0, high = 0;  // micrometres, the band's window: its shoulders
  double centre = 0;         // micrometres, the candidate's band centre
};

struct PairScore {
  int entry = 0;
  double score = 0;
  double angleReflectance = 0;  // radians
  double angleContinuum = 0;    // radians
  double angleRegions = 0;      // radians, the mean over the regions
  // The angle between the two reflectance curves' slopes (each channel's
  // rise over the next kSlopeSpan): where bands begin and end, blind to an
  // offset and to a gain as the other angles are not both.
  double angleSlope = 0;        // radians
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
// channels): the angles, the feature fits both ways and the combined
// score. The step each ranking repeats for each candidate.
PairScore ScorePair(int entry, const GridCurve& candidate, const GridCurve& unknown);

// The angle on continuum removal over each region of kScoreRegions that
// holds at least kRegionMinChannels of the channels, averaged; `depth` are
// the two curves' band depths on `wavelength`.
double RegionAngle(std::span<const double> wavelength, std::span<const double> depthA,
                   std::span<const double> depthB);

// The angle between the slopes of two curves on `wavelength`: each channel's
// value kSlopeSpan further on minus its own; a right angle when there are
// too few channels or a side is flat.
double SlopeAngle(std::span<const double> wavelength, std::span<const double> a,
                  std::span<const double> b);

// The terms of the combined score, each a number from a pair's sub-scores.
// A side without features has no fit: its term is -1 and its flag 0, so
// that the model weighs "no features to fit" on its own.
enum ScoreTerm : int {
  kTermAngle,               // angle on reflectance, radians
  kTermContinuumAngle,      // angle on continuum removal, radians
  kTermFeatureFit,          // the candidate's bands fitted, or -1
  kTermUnknownFeatureFit,   // the unknown's bands fitted, or -1
  kTermHasFeatures,         // 1 when the candidate has bands to fit
  kTermUnknownHasFeatures,  // 1 when the unknown has
  kTermAngleLikeness,       // exp(-angle / kAngleScale)
  kTermContinuumLikeness,   // exp(-continuum angle / kContinuumAngleScale)
  kTermShift,               // |band centre shift|, micrometres (0 without bands)
  kTermShiftLikeness,       // exp(-|shift| / kShiftScale)
  kTermDepthRatio,          // |ln depth ratio| (0 without bands)
  kTermRegionAngle,         // the angle by regions, radians
  kTermSlopeAngle,          // the angle on slopes, radians
  kTermSlopeLikeness,       // exp(-slope angle / kSlopeAngleScale)
  kScoreTerms,
};
using ScoreTerms = std::array<double, kScoreTerms>;
ScoreTerms ScoreTermsOf(const PairScore& pair);

// The combined score: logistic(intercept + weights . terms).
struct ScoreModel {
  double intercept = 0;
  ScoreTerms weights{};
};
// Fitted by logistic regression on the pairs of the minerals chapter of a
// USGS splib07 copy (litvis_match_library_eval --fit), on the unknowns of
// one half of each mineral's samples: same mineral or not, the rare pairs
// of one mineral weighed up to as many as the others.
extern const ScoreModel kScoreModel;
// Which model that is: what a calibration stored beside a library was
// fitted under, so that one of another model is not used.
inline constexpr int kScoreModelVersion = 2;

// What a ranking sorts by: the score to 1e-9, so that two copies of one
// spectrum (read from a folder and from an index's singles, say) tie and go
// by entry number rather than by rounding noise.
long long RankingKey(double score);

// The model's linear part (the log-odds) and the combined score.
double ScoreLogit(const PairScore& pair, const ScoreModel& model = kScoreModel);
double CombinedScore(const PairScore& pair, const ScoreModel& model = kScoreModel);
double Logistic(double logit);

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
