#include "match/sensor_match.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace litvis {

namespace {

// Value over the upper hull, in percent, for the points (centre, value)
// given in any order; `out` in the same order.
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
      if (cross >= 0) {
        hull.pop_back();
      } else {
        break;
      }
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
    const int count = std::max(c.spectrum.pointCount, 0);
    for (int j = 1; j <= count; ++j) {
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

MatchResult SensorMatcher::Match(std::span<const double> unknown, const MatchSettings& request) const {
  std::vector<int> given;
  for (std::size_t b = 0; b < sensor_.bands.size() && b < unknown.size(); ++b) {
    const double centre = sensor_.bands[b].centre;
    if (std::isnan(unknown[b])) continue;
    if (request.rangeLow && centre < *request.rangeLow) continue;
    if (request.rangeHigh && centre > *request.rangeHigh) continue;
    given.push_back(static_cast<int>(b));
  }
  MatchResult result;
  int most = 0;
  for (std::size_t c = 0; c < values_.size(); ++c) {
    if (entries_[c] == request.excludeEntry) continue;
    const std::vector<double>& v = values_[c];
    std::vector<int> common;
    for (const int b : given) {
      if (!std::isnan(v[static_cast<std::size_t>(b)])) common.push_back(b);
    }
    most = std::max(most, static_cast<int>(common.size()));
    if (static_cast<int>(common.size()) < kMinCommonBands) continue;
    std::vector<double> a, e;
    for (const int b : common) {
      a.push_back(unknown[static_cast<std::size_t>(b)]);
      e.push_back(v[static_cast<std::size_t>(b)]);
    }
    PairScore pair;
    pair.entry = entries_[c];
    pair.angleReflectance = SpectralAngle(a, e);
    pair.angleContinuum = DepthAngle(Depths(sensor_, unknown, common), Depths(sensor_, v, common));
    pair.score = kSensorWeightAngle * std::exp(-pair.angleReflectance / kSensorAngleScale) +
                 (1 - kSensorWeightAngle) * std::exp(-pair.angleContinuum / kSensorContinuumScale);
    pair.channels = static_cast<int>(common.size());
    result.ranked.push_back(std::move(pair));
  }
  if (result.ranked.empty()) {
    throw MatchError("shares " + std::to_string(most) + (most == 1 ? " band" : " bands") +
                     " at most with any entry (at least " + std::to_string(kMinCommonBands) +
                     " are needed)");
  }
  std::stable_sort(result.ranked.begin(), result.ranked.end(), [](const PairScore& x, const PairScore& y) {
    if (x.score != y.score) return x.score > y.score;
    return x.entry < y.entry;
  });
  if (request.mixtures && static_cast<int>(given.size()) >= kMinCommonBands) {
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
  }
  return result;
}

}  // namespace litvis
