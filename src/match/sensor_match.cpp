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

std::vector<PairScore> SensorMatcher::Rank(std::span<const double> unknown, const MatchSettings& request,
                                           const std::function<bool(int)>& skip,
                                           const SensorWeights& weights) const {
  // The unknown's bands within the range, by centre.
  std::vector<int> given;
  for (std::size_t b = 0; b < sensor_.bands.size() && b < unknown.size(); ++b) {
    const double centre = sensor_.bands[b].centre;
    if (std::isnan(unknown[b])) continue;
    if (request.rangeLow && centre < *request.rangeLow) continue;
    if (request.rangeHigh && centre > *request.rangeHigh) continue;
    given.push_back(static_cast<int>(b));
  }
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
  std::vector<PairScore> ranked;
  std::vector<int> common;
  std::vector<double> a, e;
  for (std::size_t c = 0; c < values_.size(); ++c) {
    if (!taken(c)) continue;
    const std::vector<double>& v = values_[c];
    common.clear();
    for (const int b : given) {
      if (!std::isnan(v[static_cast<std::size_t>(b)])) common.push_back(b);
    }
    if (static_cast<int>(common.size()) < std::max(most, kMinCommonBands)) continue;
    a.clear();
    e.clear();
    for (const int b : common) {
      a.push_back(unknown[static_cast<std::size_t>(b)]);
      e.push_back(v[static_cast<std::size_t>(b)]);
    }
    PairScore pair;
    pair.entry = entries_[c];
    pair.angleReflectance = SpectralAngle(a, e);
    const std::vector<double> unknownDepth = Depths(sensor_, unknown, common);
    const std::vector<double> candidateDepth = Depths(sensor_, v, common);
    pair.angleContinuum = DepthAngle(unknownDepth, candidateDepth);
    pair.slopeDistance = SlopeDistance(sensor_, unknown, v, common);
    pair.featureFit = std::exp(-*pair.slopeDistance / weights.slopeScale);
    DiagnosticFeatures(sensor_, common, unknownDepth, candidateDepth, pair);
    pair.channels = static_cast<int>(common.size());
    pair.score = SensorScore(pair, weights);
    ranked.push_back(std::move(pair));
  }
  if (ranked.empty()) {
    throw MatchError("shares " + std::to_string(most) + (most == 1 ? " band" : " bands") +
                     " at most with any entry (at least " + std::to_string(kMinCommonBands) +
                     " are needed)");
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const PairScore& x, const PairScore& y) {
    if (x.score != y.score) return x.score > y.score;
    return x.entry < y.entry;
  });
  return ranked;
}

MatchResult SensorMatcher::Match(std::span<const double> unknown, const MatchSettings& request) const {
  MatchResult result;
  result.ranked = Rank(unknown, request);
  if (!request.mixtures) return result;
  std::vector<int> given;
  for (std::size_t b = 0; b < sensor_.bands.size() && b < unknown.size(); ++b) {
    const double centre = sensor_.bands[b].centre;
    if (std::isnan(unknown[b])) continue;
    if (request.rangeLow && centre < *request.rangeLow) continue;
    if (request.rangeHigh && centre > *request.rangeHigh) continue;
    given.push_back(static_cast<int>(b));
  }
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

double SensorScore(const PairScore& pair, const SensorWeights& w) {
  const double shape = pair.slopeDistance ? std::exp(-*pair.slopeDistance / w.slopeScale) : 0;
  return w.slope * shape + w.continuum * std::exp(-pair.angleContinuum / w.continuumScale);
}

Verdict SensorVerdict(const std::vector<MineralMatch>& minerals) {
  Verdict v = MakeVerdict(minerals);
  if (v.status != VerdictStatus::kUnidentified || minerals.size() < 2) return v;
  double held = 0;
  for (const MineralMatch& m : minerals) held += m.confidence;
  const double none = 1 - held;
  if (v.confidence > none) {
    v.status = VerdictStatus::kAmbiguous;
    v.second = minerals[1].mineral;
    v.secondConfidence = minerals[1].confidence;
  }
  return v;
}

}  // namespace litvis
