#include "match/sensor_match.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace litvis {

namespace {

// Value over the upper hull, in percent, for the points (centre, value)
// given in any order; the result in the same order.
std::vector<double> OverHull(const std::vector<double>& centre, const std::vector<double>& value) {
  const std::size_t n = centre.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return centre[a] < centre[b]; });
  // The upper hull, left to right (Andrew's monotone chain).
  std::vector<std::size_t> hull;
  for (const std::size_t i : order) {
    while (hull.size() >= 2) {
      const std::size_t a = hull[hull.size() - 2], b = hull.back();
      const double cross = (centre[b] - centre[a]) * (value[i] - value[a]) -
                           (value[b] - value[a]) * (centre[i] - centre[a]);
      if (cross < 0) break;
      hull.pop_back();
    }
    hull.push_back(i);
  }
  std::vector<double> out(n, 100.0);
  std::size_t h = 0;
  for (const std::size_t i : order) {
    while (h + 1 < hull.size() && centre[hull[h + 1]] < centre[i]) ++h;
    double top = value[hull[h]];
    if (h + 1 < hull.size() && centre[hull[h + 1]] > centre[hull[h]]) {
      const std::size_t a = hull[h], b = hull[h + 1];
      top = value[a] + (value[b] - value[a]) * (centre[i] - centre[a]) / (centre[b] - centre[a]);
    }
    out[i] = top > 0 && value[i] > 0 ? 100.0 * std::min(1.0, value[i] / top) : 100.0;
  }
  return out;
}

// The band depths (100 minus the continuum-removed percent) over the bands
// listed.
std::vector<double> Depths(const Sensor& sensor, std::span<const double> values,
                           const std::vector<int>& bands) {
  std::vector<double> centre, value;
  for (const int b : bands) {
    centre.push_back(sensor.bands[static_cast<std::size_t>(b)].centre);
    value.push_back(values[static_cast<std::size_t>(b)]);
  }
  std::vector<double> depth = OverHull(centre, value);
  for (double& d : depth) d = 100.0 - d;
  return depth;
}

double DepthAngle(const std::vector<double>& a, const std::vector<double>& b) {
  const auto flat = [](const std::vector<double>& d) {
    return std::all_of(d.begin(), d.end(), [](double v) { return v == 0; });
  };
  // Two curves without any band below their hulls look alike there.
  if (flat(a) && flat(b)) return 0;
  return SpectralAngle(a, b);
}

// A reflectance that is no positive number has no logarithm: the least one.
double LogOf(double value) { return std::log(std::max(value, 1e-3)); }

// The mean absolute difference of the two sides' log-reflectance slopes
// between neighbouring bands of `bands` (ordered by centre), each over the
// square root of the bands' distance.
double SlopeDistance(const Sensor& sensor, std::span<const double> unknown,
                     std::span<const double> candidate, const std::vector<int>& bands) {
  double sum = 0;
  int pairs = 0;
  for (std::size_t k = 0; k + 1 < bands.size(); ++k) {
    const auto a = static_cast<std::size_t>(bands[k]), b = static_cast<std::size_t>(bands[k + 1]);
    const double apart = sensor.bands[b].centre - sensor.bands[a].centre;
    if (!(apart > 0)) continue;
    const double u = LogOf(unknown[b]) - LogOf(unknown[a]);
    const double c = LogOf(candidate[b]) - LogOf(candidate[a]);
    sum += std::abs(u - c) / std::sqrt(apart);
    ++pairs;
  }
  return pairs ? sum / pairs : 0;
}

bool IsDiagnostic(const Sensor& sensor, int band) {
  return std::find(sensor.diagnostic.begin(), sensor.diagnostic.end(), band) != sensor.diagnostic.end();
}

// The diagnostic bands' depths, the unknown's over the entry's, as the
// pair's features.
void DiagnosticFeatures(const Sensor& sensor, const std::vector<int>& bands,
                        const std::vector<double>& unknownDepth, const std::vector<double>& candidateDepth,
                        PairScore& pair) {
  double unknownSum = 0, candidateSum = 0;
  for (std::size_t k = 0; k < bands.size(); ++k) {
    if (!IsDiagnostic(sensor, bands[k])) continue;
    const double u = unknownDepth[k], c = candidateDepth[k];
    unknownSum += u;
    candidateSum += c;
    FeatureFit f;
    f.wavelength = sensor.bands[static_cast<std::size_t>(bands[k])].centre;
    f.depth = c;
    f.unknownDepth = u;
    f.depthRatio = c > 0 ? u / c : 0;
    // How alike the two depths are: 1 for equal ones (none at all included).
    f.fit = std::max(u, c) > 0 ? std::min(u, c) / std::max(u, c) : 1;
    pair.features.push_back(f);
  }
  if (!pair.features.empty() && candidateSum > 0) pair.depthRatio = unknownSum / candidateSum;
}


// The bands of `bands` whose centres lie below (vnir) or from 1 um.
std::vector<int> BandsOfPart(const Sensor& sensor, const std::vector<int>& bands, bool vnir) {
  std::vector<int> part;
  for (const int b : bands) {
    if ((sensor.bands[static_cast<std::size_t>(b)].centre < 1.0) == vnir) part.push_back(b);
  }
  return part;
}

// The root mean square difference of the two sides' log reflectance, each
// less its own mean over the bands: the ratios between every two bands at
// once, whatever the brightness.
double LogShapeDistance(std::span<const double> unknown, std::span<const double> candidate,
                        const std::vector<int>& bands) {
  if (bands.empty()) return 0;
  double mean = 0;
  for (const int b : bands) {
    mean += LogOf(unknown[static_cast<std::size_t>(b)]) - LogOf(candidate[static_cast<std::size_t>(b)]);
  }
  mean /= static_cast<double>(bands.size());
  double sum = 0;
  for (const int b : bands) {
    const double d =
        LogOf(unknown[static_cast<std::size_t>(b)]) - LogOf(candidate[static_cast<std::size_t>(b)]) - mean;
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(bands.size()));
}

// The mean |difference| of the depths (percent) at the positions where
// `take` holds, as fractions; 0 over none.
double MeanDepthDifference(const std::vector<double>& a, const std::vector<double>& b,
                           const std::vector<bool>& take) {
  double sum = 0;
  int n = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!take[k]) continue;
    sum += std::abs(a[k] - b[k]) / 100.0;
    ++n;
  }
  return n ? sum / n : 0;
}

}  // namespace

std::vector<double> ContinuumRemovedAtBands(const Sensor& sensor, std::span<const double> values) {
  std::vector<int> bands;
  for (std::size_t b = 0; b < sensor.bands.size() && b < values.size(); ++b) {
    if (!std::isnan(values[b])) bands.push_back(static_cast<int>(b));
  }
  std::vector<double> out(values.size(), std::nan(""));
  const std::vector<double> depth = Depths(sensor, values, bands);
  for (std::size_t k = 0; k < bands.size(); ++k) out[static_cast<std::size_t>(bands[k])] = 100.0 - depth[k];
  return out;
}

SensorMatcher::SensorMatcher(const Sensor& sensor, const std::vector<MatchCandidate>& candidates)
    : sensor_(sensor) {
  for (const MatchCandidate& c : candidates) {
    std::vector<double> w, r;
    for (int j = 1; j <= c.spectrum.pointCount; ++j) {
      w.push_back(c.spectrum.wavelength[static_cast<std::size_t>(j)]);
      r.push_back(c.spectrum.reflectance[static_cast<std::size_t>(j)]);
    }
    entries_.push_back(c.entry);
    values_.push_back(BandValues(sensor_, w, r));
  }
}

SensorMatcher::SensorMatcher(const Sensor& sensor, std::vector<int> entries,
                             std::vector<std::vector<double>> values)
    : sensor_(sensor), entries_(std::move(entries)), values_(std::move(values)) {}

SensorPair CompareAtBands(const Sensor& sensor, std::span<const double> unknown,
                          std::span<const double> candidate, const std::vector<int>& bands) {
  SensorPair out;
  PairScore& pair = out.pair;
  SensorTerms& t = out.terms;
  std::vector<double> a, e;
  for (const int b : bands) {
    a.push_back(unknown[static_cast<std::size_t>(b)]);
    e.push_back(candidate[static_cast<std::size_t>(b)]);
  }
  pair.angleReflectance = SpectralAngle(a, e);
  const std::vector<double> unknownDepth = Depths(sensor, unknown, bands);
  const std::vector<double> candidateDepth = Depths(sensor, candidate, bands);
  pair.angleContinuum = DepthAngle(unknownDepth, candidateDepth);
  pair.slopeDistance = SlopeDistance(sensor, unknown, candidate, bands);
  pair.featureFit = std::exp(-*pair.slopeDistance / kSensorSlopeScale);
  DiagnosticFeatures(sensor, bands, unknownDepth, candidateDepth, pair);
  pair.channels = static_cast<int>(bands.size());

  t[kSensorSlope] = *pair.slopeDistance;
  t[kSensorSlopeLikeness] = *pair.featureFit;
  t[kSensorVnirSlope] = SlopeDistance(sensor, unknown, candidate, BandsOfPart(sensor, bands, true));
  t[kSensorSwirSlope] = SlopeDistance(sensor, unknown, candidate, BandsOfPart(sensor, bands, false));
  t[kSensorLogShape] = LogShapeDistance(unknown, candidate, bands);
  t[kSensorContinuumAngle] = pair.angleContinuum;
  t[kSensorContinuumLikeness] = std::exp(-pair.angleContinuum / kSensorContinuumScale);
  t[kSensorAngle] = pair.angleReflectance;
  std::vector<bool> diagnostic(bands.size()), swir(bands.size());
  std::vector<double> ud, cd;
  double unknownSum = 0, candidateSum = 0;
  for (std::size_t k = 0; k < bands.size(); ++k) {
    diagnostic[k] = IsDiagnostic(sensor, bands[k]);
    swir[k] = sensor.bands[static_cast<std::size_t>(bands[k])].centre >= 1.0;
    if (!diagnostic[k]) continue;
    ud.push_back(unknownDepth[k]);
    cd.push_back(candidateDepth[k]);
    unknownSum += unknownDepth[k];
    candidateSum += candidateDepth[k];
  }
  t[kSensorDiagnosticDepth] = MeanDepthDifference(unknownDepth, candidateDepth, diagnostic);
  t[kSensorDiagnosticShape] = ud.empty() ? 0 : DepthAngle(ud, cd);
  // Depths of a percent or less are as good as none: the ratio of two
  // such is noise, not a difference.
  t[kSensorDiagnosticRatio] =
      ud.empty() ? 0 : std::abs(std::log((std::max(unknownSum, 1.0)) / std::max(candidateSum, 1.0)));
  t[kSensorSwirDepth] = MeanDepthDifference(unknownDepth, candidateDepth, swir);
  {
    // Centred log reflectance, the unknown's fitted as a scale of the
    // entry's: a coarser grain deepens every band alike.
    double mu = 0, mc = 0;
    for (const int b : bands) {
      mu += LogOf(unknown[static_cast<std::size_t>(b)]);
      mc += LogOf(candidate[static_cast<std::size_t>(b)]);
    }
    mu /= static_cast<double>(bands.size());
    mc /= static_cast<double>(bands.size());
    double uc = 0, cc = 0;
    for (const int b : bands) {
      const double u = LogOf(unknown[static_cast<std::size_t>(b)]) - mu;
      const double c = LogOf(candidate[static_cast<std::size_t>(b)]) - mc;
      uc += u * c;
      cc += c * c;
    }
    // A scale of 1/4 to 4 at most: beyond it the two have no shape in
    // common worth the name.
    const double scale = cc > 1e-12 ? std::clamp(uc / cc, 0.25, 4.0) : 1.0;
    double residual = 0;
    for (const int b : bands) {
      const double d = LogOf(unknown[static_cast<std::size_t>(b)]) - mu -
                       scale * (LogOf(candidate[static_cast<std::size_t>(b)]) - mc);
      residual += d * d;
    }
    t[kSensorContrastShape] = std::sqrt(residual / static_cast<double>(bands.size()));
    t[kSensorContrast] = std::abs(std::log(scale));
  }
  return out;
}

std::vector<int> SensorMatcher::GivenBands(std::span<const double> unknown,
                                          const MatchSettings& request) const {
  std::vector<int> given;
  for (std::size_t b = 0; b < sensor_.bands.size() && b < unknown.size(); ++b) {
    const double centre = sensor_.bands[b].centre;
    if (std::isnan(unknown[b])) continue;
    if (request.rangeLow && centre < *request.rangeLow) continue;
    if (request.rangeHigh && centre > *request.rangeHigh) continue;
    given.push_back(static_cast<int>(b));
  }
  return given;
}

std::vector<SensorPair> SensorMatcher::Compare(std::span<const double> unknown, const MatchSettings& request,
                                               const std::function<bool(int)>& skip) const {
  // The unknown's bands within the range, by centre.
  std::vector<int> given = GivenBands(unknown, request);
  std::stable_sort(given.begin(), given.end(), [&](int a, int b) {
    return sensor_.bands[static_cast<std::size_t>(a)].centre < sensor_.bands[static_cast<std::size_t>(b)].centre;
  });
  const auto taken = [&](std::size_t c) {
    return entries_[c] != request.excludeEntry && !(skip && skip(entries_[c]));
  };
  const auto shared = [&](const std::vector<double>& v) {
    int n = 0;
    for (const int b : given) n += !std::isnan(v[static_cast<std::size_t>(b)]);
    return n;
  };
  int most = 0;
  for (std::size_t c = 0; c < values_.size(); ++c) {
    if (taken(c)) most = std::max(most, shared(values_[c]));
  }
  std::vector<SensorPair> pairs;
  std::vector<int> common;
  for (std::size_t c = 0; c < values_.size(); ++c) {
    if (!taken(c)) continue;
    const std::vector<double>& v = values_[c];
    common.clear();
    for (const int b : given) {
      if (!std::isnan(v[static_cast<std::size_t>(b)])) common.push_back(b);
    }
    if (static_cast<int>(common.size()) < std::max(most, kMinCommonBands)) continue;
    pairs.push_back(CompareAtBands(sensor_, unknown, v, common));
    pairs.back().pair.entry = entries_[c];
  }
  if (pairs.empty()) {
    throw MatchError("shares " + std::to_string(most) + (most == 1 ? " band" : " bands") +
                     " at most with any entry (at least " + std::to_string(kMinCommonBands) +
                     " are needed)");
  }
  return pairs;
}

std::vector<PairScore> SensorMatcher::Rank(std::span<const double> unknown, const MatchSettings& request,
                                           const std::function<bool(int)>& skip) const {
  const SensorModel& model = SensorModelFor(sensor_);
  std::vector<PairScore> ranked;
  for (SensorPair& p : Compare(unknown, request, skip)) {
    p.pair.score = SensorScore(p.terms, model);
    ranked.push_back(std::move(p.pair));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const PairScore& x, const PairScore& y) {
    if (RankingKey(x.score) != RankingKey(y.score)) return RankingKey(x.score) > RankingKey(y.score);
    return x.entry < y.entry;
  });
  return ranked;
}

MatchResult SensorMatcher::Match(std::span<const double> unknown, const MatchSettings& request) const {
  MatchResult result;
  result.ranked = Rank(unknown, request);
  if (!request.mixtures) return result;
  std::vector<int> given = GivenBands(unknown, request);
  if (static_cast<int>(given.size()) < kMinCommonBands) return result;
  // Every candidate with a value in each of the unknown's bands, on those
  // bands.
  std::vector<double> u;
  for (const int b : given) u.push_back(unknown[static_cast<std::size_t>(b)]);
  std::vector<std::vector<double>> rows;
  std::vector<int> entries;
  for (std::size_t c = 0; c < values_.size(); ++c) {
    if (entries_[c] == request.excludeEntry) continue;
    std::vector<double> row;
    for (const int b : given) row.push_back(values_[c][static_cast<std::size_t>(b)]);
    if (std::any_of(row.begin(), row.end(), [](double x) { return std::isnan(x); })) continue;
    rows.push_back(std::move(row));
    entries.push_back(entries_[c]);
  }
  result.mixture = BestMixture(u, rows, entries);
  return result;
}

double SensorScore(const SensorTerms& terms, const SensorModel& model) {
  double logit = model.intercept;
  for (std::size_t k = 0; k < terms.size(); ++k) logit += model.weights[k] * terms[k];
  return Logistic(logit);
}

// Fitted by litvis_sensor_eval --fit on the minerals chapter of a USGS
// splib07 copy (see sensor_match.h): on every sample, each one's own
// mineral made likeliest among the candidates (its own sample left out), the
// scale and intercept then from those pairs, same mineral or not. A
// distance's weight is never positive nor a likeness's negative (a term
// that came out so is left out): no pair scores higher for differing
// more. Any
// other sensor takes the model fitted at Sentinel-2's bands, which has no
// diagnostic bands.
namespace {
const SensorModel kWorldView3Model = {
    1.9391,
    {-0.9700, 2.3579, -0.4037, -2.4100, 0.0000, -0.6319, 0.3856, 0.0000, 0.0000, -0.3544, -0.0610, 0.0000, -3.4707, 0.0000},
};
const SensorModel kAsterModel = {
    1.3755,
    {-0.3100, 2.2295, -0.3236, -2.6262, 0.0000, 0.0000, 1.1786, 0.0000, 0.0000, -0.5877, -0.0397, 0.0000, -5.6767, 0.0000},
};
const SensorModel kOtherSensorModel = {
    1.2407,
    {0.0000, 0.6140, -1.7706, -1.0871, 0.0000, -0.3976, 0.3514, 0.0000, 0.0000, 0.0000, 0.0000, 0.0000, -3.1596, -0.0581},
};
}  // namespace

const SensorModel& SensorModelFor(const Sensor& sensor) {
  if (sensor.name == "worldview3") return kWorldView3Model;
  if (sensor.name == "aster") return kAsterModel;
  return kOtherSensorModel;
}

namespace {

// A ranking's log-odds, with a mineral of score 1e-6 where it has fewer
// than `least`.
std::vector<double> LogOddsOf(const std::vector<double>& scores, std::size_t least) {
  std::vector<double> l;
  for (const double s : scores) l.push_back(LogOdds(s));
  while (l.size() < least) l.push_back(LogOdds(1e-6));
  return l;
}

// A margin, the first's log-odds, and whether what they speak for was
// right.
struct MarginCase {
  double margin, level;
  bool right;
};

// Logistic regression of `right` on the margin and the level, by Newton's
// method with a little ridge on the two slopes (a separable set of cases
// would otherwise send them to infinity).
MarginModel FitMargins(const std::vector<MarginCase>& cases) {
  MarginModel model;
  if (cases.empty()) return model;
  double w[3] = {0, 1, 0};
  const double ridge = 1e-3 * static_cast<double>(cases.size());
  for (int round = 0; round < 100; ++round) {
    double g[3] = {0, 0, 0}, h[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (const MarginCase& c : cases) {
      const double x[3] = {1, c.margin, c.level};
      const double p = Logistic(w[0] + w[1] * x[1] + w[2] * x[2]);
      for (int i = 0; i < 3; ++i) {
        g[i] += (p - (c.right ? 1 : 0)) * x[i];
        for (int j = 0; j < 3; ++j) h[i][j] += p * (1 - p) * x[i] * x[j];
      }
    }
    for (int i = 1; i < 3; ++i) {
      g[i] += ridge * w[i];
      h[i][i] += ridge;
    }
    h[0][0] += 1e-9;
    // h * step = g, by Cramer's rule (3 by 3).
    const auto det = [](const double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(h);
    if (!(std::abs(d) > 1e-300)) break;
    double step[3];
    for (int k = 0; k < 3; ++k) {
      double m[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = j == k ? g[i] : h[i][j];
      step[k] = det(m) / d;
    }
    double moved = 0;
    for (int k = 0; k < 3; ++k) {
      w[k] -= step[k];
      moved = std::max(moved, std::abs(step[k]));
    }
    if (moved < 1e-10) break;
  }
  model.intercept = w[0];
  model.margin = w[1];
  model.level = w[2];
  return model;
}

}  // namespace

void SetSensorConfidences(std::vector<MineralMatch>& minerals, const SensorCalibration& calibration) {
  if (minerals.empty()) return;
  std::vector<double> scores;
  for (const MineralMatch& m : minerals) scores.push_back(m.score);
  const std::vector<double> l = LogOddsOf(scores, 3);
  if (l[0] < calibration.floor) {
    for (MineralMatch& m : minerals) m.confidence = 0;
    return;
  }
  const double first = calibration.first(l[0] - l[1], l[0]);
  minerals[0].confidence = first;
  if (minerals.size() < 2) return;
  const double pair = std::max(first, calibration.pair(l[1] - l[2], l[0]));
  // Any other mineral's own: as its margin below the first and its own
  // fit give it.
  const auto own = [&](std::size_t k) { return calibration.first(l[k] - l[0], l[k]); };
  // The second has what the two have beyond the first, and never less
  // than it would have as one of the others.
  minerals[1].confidence = std::max(pair - first, std::min(own(1), 1 - first));
  // The rest share what the two leave: confidences of minerals of which
  // one at most is right sum to 1 at most.
  double others = 0;
  for (std::size_t k = 2; k < minerals.size(); ++k) others += own(k);
  const double left = std::max(0.0, 1 - first - minerals[1].confidence);
  for (std::size_t k = 2; k < minerals.size(); ++k) {
    minerals[k].confidence = others > left ? left * own(k) / others : own(k);
  }
}

SensorCalibration FitSensorCalibration(const std::vector<CalibrationCase>& cases) {
  std::vector<MarginCase> firsts, pairs;
  for (const CalibrationCase& c : cases) {
    if (c.scores.empty()) continue;
    const std::vector<double> l = LogOddsOf(c.scores, 3);
    firsts.push_back({l[0] - l[1], l[0], c.right && *c.right == 0});
  }
  const MarginModel first = FitMargins(firsts);
  // The pair speaks where the first alone is not identified: fitted on
  // those cases, so that an ambiguous verdict's two confidences are as
  // right as they say.
  for (const CalibrationCase& c : cases) {
    if (c.scores.empty()) continue;
    const std::vector<double> l = LogOddsOf(c.scores, 3);
    if (first(l[0] - l[1], l[0]) >= kIdentifiedAt) continue;
    pairs.push_back({l[1] - l[2], l[0], c.right && *c.right <= 1});
  }
  std::vector<double> right;
  for (const CalibrationCase& c : cases) {
    if (!c.scores.empty() && c.right && *c.right == 0) right.push_back(LogOdds(c.scores[0]));
  }
  double floor = SensorCalibration{}.floor;
  // Too few right firsts say nothing of how poorly a right one may fit.
  if (right.size() >= 20) {
    std::sort(right.begin(), right.end());
    floor = right[static_cast<std::size_t>(kSensorFloorShare * static_cast<double>(right.size()))];
  }
  return {first, FitMargins(pairs), floor};
}

Verdict SensorVerdict(const std::vector<MineralMatch>& minerals) { return MakeVerdict(minerals); }

}  // namespace litvis
