#include "match/match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>
#include <tuple>

#include "spectrum/band_parameters.h"

namespace litvis {

namespace {


// Caches are emptied when they grow past this many curves (or grids), or
// their resampling matrices past this many bytes, so that a stream of
// unknowns on ever new grids, against a library of many instruments,
// keeps a bounded footprint.
constexpr std::size_t kCacheCurves = 1024;
constexpr std::size_t kCacheMatrixBytes = std::size_t{64} << 20;
constexpr std::size_t kCacheMixtureGrids = 16;

std::size_t BytesOf(const Resampling& r) {
  return r.first.capacity() * sizeof(std::size_t) + r.source.capacity() * sizeof(std::size_t) +
         r.weight.capacity() * sizeof(double);
}

// The mixture grid: every spectrum convolved to channels this far apart,
// coarser than every instrument of the catalogue.
constexpr double kMixtureStep = 0.01;  // micrometres

// A number for a message: six significant digits, whatever its size.
std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Channel j of a spectrum's single-precision points, widened for sums.
double ValueAt(std::span<const float> a, int j) { return a[static_cast<std::size_t>(j)]; }

// The vertex of the parabola through depths j - 1, j, j + 1 of an interval
// that starts at slot `left`, or the slot's own wavelength when it has none.
double PeakCentre(const SpectrumView& s, int left, const std::vector<double>& depth,
                  std::size_t j) {
  const auto at = [&](std::size_t i) { return ValueAt(s.wavelength, left + static_cast<int>(i)); };
  if (j == 0 || j + 1 >= depth.size()) return at(j);
  const double x0 = at(j - 1), x1 = at(j), x2 = at(j + 1);
  const double y0 = depth[j - 1], y1 = depth[j], y2 = depth[j + 1];
  const double denominator = (x0 - x1) * (x0 - x2) * (x1 - x2);
  if (denominator == 0) return x1;
  const double a = (x2 * (y1 - y0) + x1 * (y0 - y2) + x0 * (y2 - y1)) / denominator;
  const double b = (x2 * x2 * (y0 - y1) + x1 * x1 * (y2 - y0) + x0 * x0 * (y1 - y2)) / denominator;
  // A peak of depth opens downward.
  if (!(a < 0) || !std::isfinite(a)) return x1;
  return std::clamp(-b / (2 * a), x0, x2);
}

// The depths of slots left..right below a straight continuum through the
// interval's ends, as fractions, into `depth`.
void LocalDepths(const SpectrumView& s, int left, int right, std::vector<double>& depth) {
  const double wl = ValueAt(s.wavelength, left), wr = ValueAt(s.wavelength, right);
  const double rl = ValueAt(s.reflectance, left), rr = ValueAt(s.reflectance, right);
  depth.clear();
  depth.reserve(static_cast<std::size_t>(right - left + 1));
  for (int j = left; j <= right; ++j) {
    const double line = rl + (rr - rl) * (ValueAt(s.wavelength, j) - wl) / (wr - wl);
    depth.push_back(line > 0 ? 1.0 - ValueAt(s.reflectance, j) / line : 0.0);
  }
}

}  // namespace

std::vector<Feature> FeaturesOf(const SpectrumView& s) {
  std::vector<Feature> features;
  for (int k = 1; k <= s.bandCount && static_cast<int>(features.size()) < kMaxFeatures; ++k) {
    const TableBand band = BandOfTable(s, k);
    if (band.depth < kFeatureMinDepth) break;  // deepest first: the rest are shallower
    const BandShoulders shoulders = ComputeBandShoulders(s, band.point);
    Feature f;
    f.point = band.point;
    f.left = shoulders.shortShoulder.point;
    f.right = shoulders.longShoulder.point;
    if (f.right - f.left < 2) continue;
    const bool seen = std::any_of(features.begin(), features.end(), [&](const Feature& g) {
      return g.left == f.left && g.right == f.right;
    });
    if (seen) continue;
    LocalDepths(s, f.left, f.right, f.depths);
    const auto bottom = static_cast<std::size_t>(f.point - f.left);
    f.depth = 100.0 * f.depths[bottom];
    f.centre = PeakCentre(s, f.left, f.depths, bottom);
    f.mean = std::accumulate(f.depths.begin(), f.depths.end(), 0.0) /
             static_cast<double>(f.depths.size());
    for (const double d : f.depths) f.spread += (d - f.mean) * (d - f.mean);
    features.push_back(std::move(f));
  }
  return features;
}

MatchSpectrum PrepareSpectrum(std::span<const double> wavelength, std::span<const double> values,
                              double toPercent, std::span<const double> fwhm) {
  struct Channel {
    double wavelength, value, fwhm;
  };
  std::vector<Channel> channels;
  const std::size_t n = std::min(wavelength.size(), values.size());
  const bool widths = fwhm.size() == n;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = wavelength[i], v = values[i];
    if (!std::isfinite(v) || v < kDeletedValue || !std::isfinite(w) || w < kDeletedValue) continue;
    // A wavelength of zero or less is no channel that was measured: the
    // file is read wrong (a column taken for another), not a point to drop.
    if (!(w > 0)) throw MatchError("a wavelength of " + ShortNumber(w) + " micrometres is not positive");
    channels.push_back({w, v * toPercent, widths ? fwhm[i] : 0.0});
  }
  if (channels.empty()) {
    throw MatchError(n == 0 ? "no points" : "no values (every point is missing or deleted)");
  }
  // Nothing reflected anywhere is no spectrum to rank; tiny negative values
  // beside positive ones are noise of a real measurement and stay.
  if (std::none_of(channels.begin(), channels.end(), [](const Channel& c) { return c.value > 0; })) {
    throw MatchError("no spectrum: no value above 0");
  }
  std::stable_sort(channels.begin(), channels.end(),
                   [](const Channel& a, const Channel& b) { return a.wavelength < b.wavelength; });
  MatchSpectrum s;
  for (std::size_t i = 0; i < channels.size();) {
    std::size_t j = i;
    double sum = 0, width = 0;
    while (j < channels.size() && channels[j].wavelength == channels[i].wavelength) {
      sum += channels[j].value;
      width = std::max(width, channels[j].fwhm);
      ++j;
    }
    s.wavelength.push_back(channels[i].wavelength);
    s.reflectance.push_back(sum / static_cast<double>(j - i));
    if (widths) s.fwhm.push_back(width);
    i = j;
  }
  if (s.wavelength.size() < static_cast<std::size_t>(kMinCommonChannels)) {
    throw MatchError("too few points (" + std::to_string(s.wavelength.size()) + " with values; at least " +
                     std::to_string(kMinCommonChannels) + " are needed)");
  }
  return s;
}

std::unique_ptr<GridCurve> MakeGridCurve(std::span<const double> wavelength,
                                         std::span<const double> reflectance) {
  const std::size_t n = std::min(wavelength.size(), reflectance.size());
  // Reused from curve to curve: a batch makes thousands of them.
  thread_local std::vector<float> w, r;
  w.resize(n);
  r.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = static_cast<float>(wavelength[i]);
    r[i] = static_cast<float>(std::max(reflectance[i], kDarkestPercent));
  }
  auto curve = std::make_unique<GridCurve>();
  try {
    curve->analysed = AnalysedSpectrum::Analyse(w, r);
  } catch (const SpectrumError& error) {
    throw MatchError(error.what());
  }
  curve->values = curve->analysed;
  curve->features = FeaturesOf(curve->values);
  return curve;
}

std::unique_ptr<GridCurve> OwnCurve(const MatchSpectrum& spectrum) {
  const std::size_t n = spectrum.wavelength.size();
  if (n <= static_cast<std::size_t>(kOwnCurveChannels)) {
    return MakeGridCurve(spectrum.wavelength, spectrum.reflectance);
  }
  const double low = spectrum.wavelength.front(), high = spectrum.wavelength.back();
  std::vector<double> centres;
  for (int k = 0; k < kOwnCurveChannels; ++k) {
    centres.push_back(low + (high - low) * k / (kOwnCurveChannels - 1));
  }
  const std::vector<double> widths = ChannelSpacing(centres);
  const std::vector<double> fwhm =
      spectrum.fwhm.size() == n ? spectrum.fwhm : ChannelSpacing(spectrum.wavelength);
  return MakeGridCurve(centres, Resample(MakeResampling(spectrum.wavelength, fwhm, centres, widths),
                                         spectrum.reflectance));
}

std::vector<FeatureFit> FitFeatures(const GridCurve& candidate, const GridCurve& unknown) {
  const SpectrumView& c = candidate.values;
  const SpectrumView& u = unknown.values;
  std::vector<FeatureFit> fits;
  fits.reserve(candidate.features.size());
  // Reused from band to band: a batch fits millions of them.
  thread_local std::vector<double> du;
  for (const Feature& f : candidate.features) {
    if (f.right > u.pointCount) continue;
    // The unknown's depths below its own straight continuum over the same
    // interval, and their sums for the least-squares fit: with the
    // candidate's depths centred, their products need no mean of the
    // unknown's.
    LocalDepths(u, f.left, f.right, du);
    double sum = 0, squares = 0, cu = 0;
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < du.size(); ++i) {
      const double d = du[i];
      sum += d;
      squares += d * d;
      cu += (f.depths[i] - f.mean) * d;
      if (d > du[deepest]) deepest = i;
    }
    const double n = static_cast<double>(du.size());
    const double uu = squares - sum * sum / n;
    FeatureFit fit;
    fit.wavelength = ValueAt(c.wavelength, f.point);
    fit.depth = f.depth;
    fit.low = ValueAt(c.wavelength, f.left);
    fit.high = ValueAt(c.wavelength, f.right);
    fit.centre = f.centre;
    if (f.spread > 0) fit.depthRatio = cu / f.spread;
    if (f.spread > 0 && uu > 0 && fit.depthRatio > 0) {
      fit.fit = std::min(1.0, cu * cu / (f.spread * uu));
    }
    fit.shift = PeakCentre(u, f.left, du, deepest) - f.centre;
    fit.unknownDepth = 100.0 * du[deepest];
    fits.push_back(fit);
  }
  return fits;
}

namespace {

// A pair's band fits taken together: their fit, depth ratio and shift,
// each averaged with the bands' depths as weights (none without bands).
struct BandMeans {
  std::optional<double> fit, ratio, shift;
};

BandMeans DepthWeightedMeans(const std::vector<FeatureFit>& fits) {
  double weight = 0, fit = 0, ratio = 0, shift = 0;
  for (const FeatureFit& f : fits) {
    weight += f.depth;
    fit += f.depth * f.fit;
    ratio += f.depth * f.depthRatio;
    shift += f.depth * f.shift;
  }
  if (weight <= 0) return {};
  return {fit / weight, ratio / weight, shift / weight};
}

// The sums of products of two candidates x and y, the constant 1 and the
// unknown u over the mixture grid's channels.
struct MixtureSums {
  // Sums over the channels: x and y are the two candidates, u the unknown, and 1 a column of ones,
  // so x1 is the sum of x and n the channel count. BestMixture fills them by position, so their
  // order matters.
  double xx, yy, xy, x1, y1, n, ux, uy, u1, uu;
};

bool SolveThreeByThree(const std::array<std::array<double, 3>, 3>& m, const std::array<double, 3>& h,
                       std::array<double, 3>& v) {
  const auto det = [](const std::array<std::array<double, 3>, 3>& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  const double scale = std::abs(m[0][0] * m[1][1] * m[2][2]);
  if (!(std::abs(d) > 1e-12 * scale) || !std::isfinite(d)) return false;
  for (int k = 0; k < 3; ++k) {
    auto mk = m;
    for (int r = 0; r < 3; ++r) mk[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = h[static_cast<std::size_t>(r)];
    v[static_cast<std::size_t>(k)] = det(mk) / d;
  }
  return true;
}

bool SolveTwoByTwo(double a, double b, double d, double h0, double h1, double& v0, double& v1) {
  const double det = a * d - b * b;
  if (!(std::abs(det) > 1e-12 * std::abs(a * d)) || !std::isfinite(det)) return false;
  v0 = (h0 * d - b * h1) / det;
  v1 = (a * h1 - b * h0) / det;
  return true;
}

double Residual(const MixtureSums& t, double a, double b, double c) {
  return t.uu + a * a * t.xx + b * b * t.yy + c * c * t.n + 2 * a * b * t.xy + 2 * a * c * t.x1 +
         2 * b * c * t.y1 - 2 * a * t.ux - 2 * b * t.uy - 2 * c * t.u1;
}

// Least squares of u by a * x + b * y + c over the candidates' Gram terms,
// with a and b kept at or above 0: the best of the unconstrained solutions
// of each set of free variables that keeps them so.
bool FitPair(const MixtureSums& t, double& a, double& b, double& c, double& residual) {
  residual = INFINITY;
  const auto consider = [&](double av, double bv, double cv) {
    if (av < 0 || bv < 0) return;
    const double r = Residual(t, av, bv, cv);
    if (r < residual) {
      residual = r;
      a = av;
      b = bv;
      c = cv;
    }
  };
  std::array<double, 3> v{};
  if (SolveThreeByThree({{{t.xx, t.xy, t.x1}, {t.xy, t.yy, t.y1}, {t.x1, t.y1, t.n}}}, {t.ux, t.uy, t.u1}, v))
    consider(v[0], v[1], v[2]);
  double p = 0, q = 0;
  if (SolveTwoByTwo(t.xx, t.x1, t.n, t.ux, t.u1, p, q)) consider(p, 0, q);
  if (SolveTwoByTwo(t.yy, t.y1, t.n, t.uy, t.u1, p, q)) consider(0, p, q);
  consider(0, 0, t.u1 / t.n);
  return std::isfinite(residual);
}

}  // namespace

std::optional<Mixture> BestMixture(const std::vector<double>& unknown,
                                   const std::vector<std::vector<double>>& candidates,
                                   const std::vector<int>& entries) {
  const std::size_t m = candidates.size();
  const std::size_t n = unknown.size();
  if (m < 2 || n < static_cast<std::size_t>(kMinCommonChannels)) return std::nullopt;
  std::vector<double> sums(m, 0), withUnknown(m, 0), gram(m * m, 0);
  double u1 = 0, uu = 0;
  for (std::size_t k = 0; k < n; ++k) {
    u1 += unknown[k];
    uu += unknown[k] * unknown[k];
  }
  for (std::size_t i = 0; i < m; ++i) {
    const std::vector<double>& x = candidates[i];
    for (std::size_t k = 0; k < n; ++k) {
      sums[i] += x[k];
      withUnknown[i] += x[k] * unknown[k];
    }
    for (std::size_t j = i; j < m; ++j) {
      const std::vector<double>& y = candidates[j];
      double s = 0;
      for (std::size_t k = 0; k < n; ++k) s += x[k] * y[k];
      gram[i * m + j] = gram[j * m + i] = s;
    }
  }
  std::optional<Mixture> best;
  double bestResidual = INFINITY;
  std::size_t bestI = 0, bestJ = 0;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i + 1; j < m; ++j) {
      const MixtureSums t{gram[i * m + i], gram[j * m + j], gram[i * m + j], sums[i], sums[j],
                       static_cast<double>(n), withUnknown[i], withUnknown[j], u1, uu};
      double a = 0, b = 0, c = 0, residual = 0;
      if (!FitPair(t, a, b, c, residual)) continue;
      // Strictly better only: among equal fits the lower entry numbers stay.
      if (residual < bestResidual) {
        bestResidual = residual;
        best = Mixture{entries[i], entries[j], a, b, c,
                       std::sqrt(std::max(residual, 0.0) / static_cast<double>(n)),
                       static_cast<int>(n)};
        bestI = i;
        bestJ = j;
      }
    }
  }
  // A part of under kMixtureLeastPart of the two is no part of the mixture:
  // it is dropped and the other fitted alone, so what is reported is what
  // the fit rests on.
  if (best && best->fractionA + best->fractionB > 0) {
    const double whole = best->fractionA + best->fractionB;
    const bool dropA = best->fractionA / whole < kMixtureLeastPart;
    const bool dropB = best->fractionB / whole < kMixtureLeastPart;
    if (dropA || dropB) {
      const std::size_t keep = dropA ? bestJ : bestI;
      double p = 0, q = 0;
      if (SolveTwoByTwo(gram[keep * m + keep], sums[keep], static_cast<double>(n), withUnknown[keep],
                        u1, p, q) &&
          p > 0) {
        const MixtureSums t{gram[keep * m + keep], 0, 0, sums[keep], 0, static_cast<double>(n),
                         withUnknown[keep], 0, u1, uu};
        const double residual = Residual(t, p, 0, q);
        best = Mixture{entries[keep], 0, p, 0, q,
                       std::sqrt(std::max(residual, 0.0) / static_cast<double>(n)),
                       static_cast<int>(n)};
      }
    }
  }
  return best;
}

// Fitted by litvis_match_library_eval --fit (see match.h).
const ScoreModel kScoreModel = {
    5.4526,
    {1.6515, 0.0749, 0.8103, 0.4681, -0.9402, -1.2766, 2.7192, 0.4870, -0.1437, 0.5505, 0.0086, -4.0854, -3.2220, 5.3507},
};

ScoreTerms ScoreTermsOf(const PairScore& p) {
  ScoreTerms t{};
  t[kTermAngle] = p.angleReflectance;
  t[kTermContinuumAngle] = p.angleContinuum;
  t[kTermFeatureFit] = p.featureFit.value_or(-1.0);
  t[kTermUnknownFeatureFit] = p.unknownFeatureFit.value_or(-1.0);
  t[kTermHasFeatures] = p.featureFit ? 1.0 : 0.0;
  t[kTermUnknownHasFeatures] = p.unknownFeatureFit ? 1.0 : 0.0;
  t[kTermAngleLikeness] = std::exp(-p.angleReflectance / kAngleScale);
  t[kTermContinuumLikeness] = std::exp(-p.angleContinuum / kContinuumAngleScale);
  const double shift = std::abs(p.shift.value_or(0.0));
  t[kTermShift] = shift;
  t[kTermShiftLikeness] = std::exp(-shift / kShiftScale);
  // A ratio of zero or less (an unknown with nothing where the band is)
  // counts as a thousandth.
  t[kTermDepthRatio] = p.depthRatio ? std::abs(std::log(std::max(*p.depthRatio, 1e-3))) : 0.0;
  t[kTermRegionAngle] = p.angleRegions;
  t[kTermSlopeAngle] = p.angleSlope;
  t[kTermSlopeLikeness] = std::exp(-p.angleSlope / kSlopeAngleScale);
  return t;
}

double ScoreLogit(const PairScore& p, const ScoreModel& model) {
  const ScoreTerms t = ScoreTermsOf(p);
  double logit = model.intercept;
  for (int k = 0; k < kScoreTerms; ++k) logit += model.weights[static_cast<std::size_t>(k)] * t[static_cast<std::size_t>(k)];
  return logit;
}

long long RankingKey(double score) { return std::llround(score * 1e9); }

double Logistic(double logit) { return 1.0 / (1.0 + std::exp(-logit)); }

double CombinedScore(const PairScore& p, const ScoreModel& model) { return Logistic(ScoreLogit(p, model)); }

double RegionAngle(std::span<const double> wavelength, std::span<const double> a,
                   std::span<const double> b) {
  double sum = 0;
  int regions = 0;
  std::size_t start = 0;
  const std::size_t n = std::min({wavelength.size(), a.size(), b.size()});
  for (std::size_t r = 0; r <= std::size(kScoreRegions); ++r) {
    const double upper = r < std::size(kScoreRegions) ? kScoreRegions[r] : INFINITY;
    std::size_t end = start;
    while (end < n && wavelength[end] < upper) ++end;
    if (end - start >= static_cast<std::size_t>(kRegionMinChannels)) {
      sum += SpectralAngle(a.subspan(start, end - start), b.subspan(start, end - start));
      ++regions;
    }
    start = end;
  }
  return regions ? sum / regions : SpectralAngle(a.first(n), b.first(n));
}

// ---------------------------------------------------------------------------

// The channels of a set of candidates that share one wavelength table.
struct Matcher::Grid {
  std::vector<double> wavelength;
  std::vector<double> fwhm;
  std::vector<std::size_t> members;  // indices into Impl::candidates
};

namespace {

// Channels of ascending `centres` within [low, high]: [first, last).
std::pair<std::size_t, std::size_t> ChannelsWithin(const std::vector<double>& centres,
                                                   double low, double high) {
  const auto first = std::lower_bound(centres.begin(), centres.end(), low) - centres.begin();
  const auto last = std::upper_bound(centres.begin(), centres.end(), high) - centres.begin();
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(std::max(first, last))};
}

std::vector<double> Slice(const std::vector<double>& v, std::size_t first, std::size_t last) {
  return {v.begin() + static_cast<std::ptrdiff_t>(first), v.begin() + static_cast<std::ptrdiff_t>(last)};
}

bool AllFinite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The unknown as every grid takes it: its channels' widths, the number of
// its channel table among those seen, and the range asked for.
struct UnknownChannels {
  const MatchSpectrum& spectrum;
  std::vector<double> fwhm;
  int grid = 0;
  double rangeLow = -INFINITY, rangeHigh = INFINITY;
};

// Where an unknown and a candidate grid overlap: channels [g0, g1) of the
// grid and [u0, u1) of the unknown, and which side's channels the pair is
// compared on (the one with fewer there; the candidates' when they are
// the unknown's own).
struct Overlap {
  std::size_t g0 = 0, g1 = 0, u0 = 0, u1 = 0;
  bool same = false;
  bool onCandidates = false;
};

std::optional<Overlap> OverlapOf(const std::vector<double>& grid, const UnknownChannels& u) {
  const std::vector<double>& uw = u.spectrum.wavelength;
  if (grid.empty()) return std::nullopt;
  const double low = std::max({uw.front(), grid.front(), u.rangeLow});
  const double high = std::min({uw.back(), grid.back(), u.rangeHigh});
  Overlap o;
  std::tie(o.g0, o.g1) = ChannelsWithin(grid, low, high);
  std::tie(o.u0, o.u1) = ChannelsWithin(uw, low, high);
  const auto enough = static_cast<std::size_t>(kMinCommonChannels);
  if (o.g1 - o.g0 < enough || o.u1 - o.u0 < enough) return std::nullopt;
  o.same = grid == uw;
  o.onCandidates = o.same || o.g1 - o.g0 <= o.u1 - o.u0;
  return o;
}

}  // namespace

double SlopeAngle(std::span<const double> wavelength, std::span<const double> a,
                  std::span<const double> b) {
  thread_local std::vector<double> slopeA, slopeB;
  slopeA.clear();
  slopeB.clear();
  const std::size_t n = std::min({wavelength.size(), a.size(), b.size()});
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; ++i) {
    j = std::max(j, i + 1);
    // Channels stored as singles: a micrometre in a million is the same place.
    while (j < n && wavelength[j] < wavelength[i] + kSlopeSpan - 1e-6) ++j;
    if (j >= n) break;
    slopeA.push_back(a[j] - a[i]);
    slopeB.push_back(b[j] - b[i]);
  }
  const double angle = slopeA.size() >= 2 ? SpectralAngle(slopeA, slopeB) : NAN;
  // Too few channels, or a flat side: no likeness to see.
  return std::isfinite(angle) ? angle : std::acos(0.0);
}

PairScore ScorePair(int entry, const GridCurve& candidate, const GridCurve& unknown) {
  const SpectrumView& c = candidate.values;
  const SpectrumView& u = unknown.values;
  const int n = c.pointCount;
  // Reused from pair to pair: a batch scores thousands of them.
  thread_local std::vector<double> cr, ur, cd, ud, wl;
  for (auto* v : {&cr, &ur, &cd, &ud, &wl}) v->resize(static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j) {
    const auto i = static_cast<std::size_t>(j - 1);
    wl[i] = ValueAt(c.wavelength, j);
    cr[i] = ValueAt(c.reflectance, j);
    ur[i] = ValueAt(u.reflectance, j);
    cd[i] = 100.0 - ValueAt(c.continuumRemoved, j);
    ud[i] = 100.0 - ValueAt(u.continuumRemoved, j);
  }
  PairScore p;
  p.entry = entry;
  p.channels = n;
  p.angleReflectance = SpectralAngle(cr, ur);
  p.angleContinuum = SpectralAngle(cd, ud);
  p.angleRegions = RegionAngle(wl, cd, ud);
  p.angleSlope = SlopeAngle(wl, cr, ur);
  p.features = FitFeatures(candidate, unknown);
  const BandMeans entryBands = DepthWeightedMeans(p.features);
  p.featureFit = entryBands.fit;
  p.depthRatio = entryBands.ratio;
  p.shift = entryBands.shift;
  p.unknownFeatureFit = DepthWeightedMeans(FitFeatures(unknown, candidate)).fit;
  p.score = CombinedScore(p);
  return p;
}

namespace {

// Best first; equal scores by entry number.
void Rank(std::vector<PairScore>& ranked) {
  std::sort(ranked.begin(), ranked.end(), [](const PairScore& a, const PairScore& b) {
    const long long sa = RankingKey(a.score), sb = RankingKey(b.score);
    if (sa != sb) return sa > sb;
    return a.entry < b.entry;
  });
}

}  // namespace

struct Matcher::Impl {
  struct Candidate {
    int entry = 0;
    std::vector<double> reflectance;
    std::unique_ptr<GridCurve> ownCurve;  // the viewer's own continuum and bands
    std::size_t grid = 0;
  };
  // Positions in this list are the keys of Grid::members, `curves` and `mixtureRows`, so it must
  // not be reordered or shortened after construction.
  std::vector<Candidate> candidates;
  std::vector<Grid> grids;

  // Unknown grids seen so far (wavelengths then FWHMs), numbered.
  std::map<std::vector<double>, int> unknownGrids;
  // (unknown grid, candidate grid, first, last, which way) -> matrix.
  std::map<std::tuple<int, std::size_t, std::size_t, std::size_t, bool>, Resampling> matrices;
  std::size_t matrixBytes = 0;
  // (candidate, unknown grid or -1, first, last) -> the candidate on it.
  std::map<std::tuple<std::size_t, int, std::size_t, std::size_t>, std::unique_ptr<GridCurve>>
      curves;
  // (first channel, channels) of the mixture grid -> the candidates on it.
  std::map<std::pair<long, long>, std::vector<std::vector<double>>> mixtureRows;

  void Add(const MatchCandidate& c);
  int UnknownGridId(const std::vector<double>& wavelength, const std::vector<double>& fwhm);
  UnknownChannels ChannelsOf(const MatchSpectrum& unknown, const MatchSettings& request);
  const Resampling& MatrixFor(const UnknownChannels& u, std::size_t g, const Overlap& o,
                              bool toCandidates);
  std::unique_ptr<GridCurve> UnknownCurve(const UnknownChannels& u, std::size_t g,
                                          const Overlap& o, const std::vector<double>& common);
  const GridCurve& CandidateCurve(std::size_t index, const UnknownChannels& u, std::size_t g,
                                  const Overlap& o, const std::vector<double>& common);
  bool ScoreGrid(std::size_t g, const UnknownChannels& u, int excludeEntry,
                 std::vector<PairScore>& ranked, std::string& problem);
  std::optional<Mixture> MixtureOf(const UnknownChannels& u, const std::vector<PairScore>& ranked);
};

void Matcher::Impl::Add(const MatchCandidate& c) {
  const SpectrumView& s = c.spectrum;
  Candidate candidate;
  candidate.entry = c.entry;
  std::vector<double> wavelength;
  for (int j = 1; j <= s.pointCount; ++j) {
    wavelength.push_back(ValueAt(s.wavelength, j));
    candidate.reflectance.push_back(ValueAt(s.reflectance, j));
  }
  candidate.ownCurve = std::make_unique<GridCurve>();
  candidate.ownCurve->values = s;
  candidate.ownCurve->features = FeaturesOf(s);
  std::size_t grid = 0;
  while (grid < grids.size() && grids[grid].wavelength != wavelength) ++grid;
  if (grid == grids.size()) {
    Grid g;
    g.fwhm = ChannelSpacing(wavelength);
    g.wavelength = std::move(wavelength);
    grids.push_back(std::move(g));
  }
  candidate.grid = grid;
  grids[grid].members.push_back(candidates.size());
  candidates.push_back(std::move(candidate));
}

int Matcher::Impl::UnknownGridId(const std::vector<double>& wavelength,
                                 const std::vector<double>& fwhm) {
  std::vector<double> key = wavelength;
  key.insert(key.end(), fwhm.begin(), fwhm.end());
  if (unknownGrids.size() > kCacheCurves) {
    unknownGrids.clear();
    matrices.clear();
    matrixBytes = 0;
    curves.clear();
  }
  const auto [it, added] = unknownGrids.emplace(std::move(key), static_cast<int>(unknownGrids.size()));
  static_cast<void>(added);
  return it->second;
}

UnknownChannels Matcher::Impl::ChannelsOf(const MatchSpectrum& unknown,
                                          const MatchSettings& request) {
  const std::vector<double>& uw = unknown.wavelength;
  if (uw.size() < static_cast<std::size_t>(kMinCommonChannels)) {
    throw MatchError("too few points (" + std::to_string(uw.size()) + "; at least " +
                     std::to_string(kMinCommonChannels) + " are needed)");
  }
  UnknownChannels u{unknown, unknown.fwhm.size() == uw.size() ? unknown.fwhm : ChannelSpacing(uw)};
  u.grid = UnknownGridId(uw, u.fwhm);
  u.rangeLow = request.rangeLow.value_or(-INFINITY);
  u.rangeHigh = request.rangeHigh.value_or(INFINITY);
  return u;
}

// The matrix that brings the unknown to the grid's overlap channels
// (toCandidates), or the grid's candidates to the unknown's, made once.
const Resampling& Matcher::Impl::MatrixFor(const UnknownChannels& u, std::size_t g,
                                           const Overlap& o, bool toCandidates) {
  const Grid& grid = grids[g];
  const std::size_t first = toCandidates ? o.g0 : o.u0;
  const std::size_t last = toCandidates ? o.g1 : o.u1;
  const auto key = std::tuple{u.grid, g, first, last, toCandidates};
  if (const auto found = matrices.find(key); found != matrices.end()) return found->second;
  if (matrixBytes > kCacheMatrixBytes) {
    matrices.clear();
    matrixBytes = 0;
  }
  const std::vector<double>& uw = u.spectrum.wavelength;
  Resampling& matrix = matrices[key];
  matrix = toCandidates ? MakeResampling(uw, u.fwhm, Slice(grid.wavelength, first, last),
                                         Slice(grid.fwhm, first, last))
                        : MakeResampling(grid.wavelength, grid.fwhm, Slice(uw, first, last),
                                         Slice(u.fwhm, first, last));
  matrixBytes += BytesOf(matrix);
  return matrix;
}

// The unknown on the pair's `common` channels, with its continuum and bands.
std::unique_ptr<GridCurve> Matcher::Impl::UnknownCurve(const UnknownChannels& u, std::size_t g,
                                                       const Overlap& o,
                                                       const std::vector<double>& common) {
  const std::vector<double>& reflectance = u.spectrum.reflectance;
  if (!o.onCandidates) return MakeGridCurve(common, Slice(reflectance, o.u0, o.u1));
  if (o.same) return MakeGridCurve(common, Slice(reflectance, o.g0, o.g1));
  return MakeGridCurve(common, Resample(MatrixFor(u, g, o, true), reflectance));
}

// Candidate `index` on the pair's common channels: its own curve when they
// are all of its grid, else made once and kept.
const GridCurve& Matcher::Impl::CandidateCurve(std::size_t index, const UnknownChannels& u,
                                               std::size_t g, const Overlap& o,
                                               const std::vector<double>& common) {
  const Grid& grid = grids[g];
  const Candidate& c = candidates[index];
  if (o.onCandidates && o.g0 == 0 && o.g1 == grid.wavelength.size()) return *c.ownCurve;
  if (curves.size() > kCacheCurves) curves.clear();
  const auto key = o.onCandidates ? std::tuple{index, -1, o.g0, o.g1}
                                  : std::tuple{index, u.grid, o.u0, o.u1};
  std::unique_ptr<GridCurve>& kept = curves[key];
  if (!kept) {
    kept = o.onCandidates
               ? MakeGridCurve(common, Slice(c.reflectance, o.g0, o.g1))
               : MakeGridCurve(common, Resample(MatrixFor(u, g, o, false), c.reflectance));
  }
  return *kept;
}

// Scores the unknown against every candidate of grid `g` into `ranked`.
// False when the two do not overlap enough; a pair that cannot be scored
// is left out, its reason kept in `problem`.
bool Matcher::Impl::ScoreGrid(std::size_t g, const UnknownChannels& u, int excludeEntry,
                              std::vector<PairScore>& ranked, std::string& problem) {
  const Grid& grid = grids[g];
  const std::optional<Overlap> o = OverlapOf(grid.wavelength, u);
  if (!o) return false;
  const std::vector<double> common = o->onCandidates ? Slice(grid.wavelength, o->g0, o->g1)
                                                     : Slice(u.spectrum.wavelength, o->u0, o->u1);
  std::unique_ptr<GridCurve> unknownCurve;
  try {
    unknownCurve = UnknownCurve(u, g, *o, common);
  } catch (const MatchError& error) {
    problem = error.what();
    return true;
  }
  for (const std::size_t index : grid.members) {
    const Candidate& c = candidates[index];
    if (c.entry == excludeEntry) continue;
    try {
      PairScore pair = ScorePair(c.entry, CandidateCurve(index, u, g, *o, common), *unknownCurve);
      pair.unknownGrid = !o->onCandidates;
      ranked.push_back(std::move(pair));
    } catch (const MatchError& error) {
      problem = error.what();
    }
  }
  return true;
}

// The best two-entry mixture on one coarse grid that the unknown and every
// candidate cover, among the best of `ranked` only: a mixture of two
// entries that each fit badly is rarely the best one, and the pairs of the
// whole library grow with its square. None when they share too little of
// the grid.
std::optional<Mixture> Matcher::Impl::MixtureOf(const UnknownChannels& u,
                                                const std::vector<PairScore>& ranked) {
  const std::vector<double>& uw = u.spectrum.wavelength;
  double low = std::max(uw.front(), u.rangeLow);
  double high = std::min(uw.back(), u.rangeHigh);
  for (const Grid& grid : grids) {
    if (grid.wavelength.empty()) continue;
    low = std::max(low, grid.wavelength.front());
    high = std::min(high, grid.wavelength.back());
  }
  const long first = static_cast<long>(std::ceil(low / kMixtureStep - 1e-9));
  const long count = static_cast<long>(std::floor(high / kMixtureStep + 1e-9)) - first + 1;
  if (count < kMinCommonChannels) return std::nullopt;
  std::vector<double> centres, widths(static_cast<std::size_t>(count), kMixtureStep);
  for (long k = 0; k < count; ++k) centres.push_back(static_cast<double>(first + k) * kMixtureStep);
  if (!mixtureRows.contains({first, count}) && mixtureRows.size() >= kCacheMixtureGrids) {
    mixtureRows.clear();
  }
  auto& rows = mixtureRows[{first, count}];
  if (rows.empty()) {
    for (const Grid& grid : grids) {
      const Resampling matrix = MakeResampling(grid.wavelength, grid.fwhm, centres, widths);
      for (const std::size_t index : grid.members) {
        rows.resize(std::max(rows.size(), index + 1));
        rows[index] = Resample(matrix, candidates[index].reflectance);
      }
    }
  }
  const std::vector<double> unknown =
      Resample(MakeResampling(uw, u.fwhm, centres, widths), u.spectrum.reflectance);
  if (!AllFinite(unknown)) return std::nullopt;
  std::set<int> shortlist;
  for (const PairScore& p : ranked) {
    if (shortlist.size() == static_cast<std::size_t>(kMixtureCandidates)) break;
    shortlist.insert(p.entry);
  }
  // In entry order, so that ties go to the lower numbers.
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return candidates[a].entry < candidates[b].entry;
  });
  std::vector<std::vector<double>> chosen;
  std::vector<int> entries;
  for (const std::size_t index : order) {
    if (!shortlist.count(candidates[index].entry) || !AllFinite(rows[index])) continue;
    chosen.push_back(rows[index]);
    entries.push_back(candidates[index].entry);
  }
  return BestMixture(unknown, chosen, entries);
}

Matcher::Matcher(std::vector<MatchCandidate> candidates) : impl_(std::make_unique<Impl>()) {
  for (const MatchCandidate& c : candidates) impl_->Add(c);
}

Matcher::~Matcher() = default;

MatchResult Matcher::Match(const MatchSpectrum& unknown, const MatchSettings& request) {
  Impl& impl = *impl_;
  const UnknownChannels u = impl.ChannelsOf(unknown, request);
  MatchResult result;
  bool anyOverlap = false;
  std::string lastProblem;
  for (std::size_t g = 0; g < impl.grids.size(); ++g) {
    anyOverlap |= impl.ScoreGrid(g, u, request.excludeEntry, result.ranked, lastProblem);
  }
  const std::vector<double>& uw = unknown.wavelength;
  if (!anyOverlap) {
    throw MatchError("no overlap with any entry: it covers " + ShortNumber(uw.front()) + " to " +
                     ShortNumber(uw.back()) + " micrometres in " + std::to_string(uw.size()) +
                     " points, and at least " + std::to_string(kMinCommonChannels) +
                     " channels must be shared");
  }
  if (result.ranked.empty()) {
    throw MatchError(lastProblem.empty() ? "no entry to compare it with" : lastProblem);
  }
  Rank(result.ranked);
  if (request.mixtures) result.mixture = impl.MixtureOf(u, result.ranked);
  return result;
}

}  // namespace litvis
