/*
 * Builds a sparse matrix of Gaussian response weights between two channel sets, applies it to
 * values, and measures the angle between two curves. The matrix depends on centres and widths
 * alone, so one serves every spectrum on the same channels. ChannelSpacing can supply those widths
 * beforehand.
 */
#include "match/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace litvis {

std::vector<double> ChannelSpacing(std::span<const double> centres) {
  const std::size_t n = centres.size();
  std::vector<double> fwhm(n, 0.0);
  if (n < 2) return fwhm;
  fwhm[0] = centres[1] - centres[0];
  fwhm[n - 1] = centres[n - 1] - centres[n - 2];
  // Centres 1.0, 1.2 and 1.6 give widths 0.2, 0.3 and 0.4; a lone channel has no neighbour and
  // keeps 0.
  for (std::size_t i = 1; i + 1 < n; ++i) fwhm[i] = (centres[i + 1] - centres[i - 1]) / 2.0;
  return fwhm;
}

namespace {

// The standard normal distribution's mass below x.
double NormalBelow(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

}  // namespace

Resampling MakeResampling(std::span<const double> sourceCentres, std::span<const double> sourceFwhm,
                          std::span<const double> targetCentres, std::span<const double> targetFwhm) {
  // FWHM = sigma * sqrt(8 ln 2).
  const double fwhmPerSigma = std::sqrt(8.0 * std::numbers::ln2);
  Resampling r;
  r.first.reserve(targetCentres.size() + 1);
  const std::size_t n = sourceCentres.size();
  std::size_t start = 0;
  for (std::size_t t = 0; t < targetCentres.size(); ++t) {
    r.first.push_back(r.source.size());
    const double centre = targetCentres[t];
    const double sigma = targetFwhm[t] / fwhmPerSigma;
    const double low = centre - targetFwhm[t] / 2.0;
    const double high = centre + targetFwhm[t] / 2.0;
    // Targets ascend, so the first source channel that can reach this one
    // never lies before the first that reached an earlier one.
    while (start < n && sourceCentres[start] + sourceFwhm[start] / 2.0 < low) ++start;
    const std::size_t termsFrom = r.source.size();
    double total = 0;
    for (std::size_t s = start; s < n; ++s) {
      const double sLow = sourceCentres[s] - sourceFwhm[s] / 2.0;
      const double sHigh = sourceCentres[s] + sourceFwhm[s] / 2.0;
      if (sLow >= high) break;
      // Source widths may differ, so a narrow channel after start can still end short of this
      // target.
      if (sHigh < low) continue;
      const double a = (std::max(sLow, low) - centre) / sigma;
      const double b = (std::min(sHigh, high) - centre) / sigma;
      const double mass = NormalBelow(b) - NormalBelow(a);
      r.source.push_back(s);
      r.weight.push_back(mass);
      total += mass;
    }
    if (total > 0) {
      // The Gaussian is cut at half its FWHM either side, about 1.18 sigma, so even full cover
      // sums to only about 0.76. Dividing by the total makes the weights add up to 1, also under
      // partial cover.
      for (std::size_t k = termsFrom; k < r.weight.size(); ++k) r.weight[k] /= total;
    } else {
      // A source that merely touches the edge has zero mass; dropping its term leaves first[t]
      // equal to first[t + 1], which Resample turns into NaN.
      r.source.resize(termsFrom);
      r.weight.resize(termsFrom);
    }
  }
  r.first.push_back(r.source.size());
  return r;
}

std::vector<double> Resample(const Resampling& r, std::span<const double> values) {
  const std::size_t targets = r.first.empty() ? 0 : r.first.size() - 1;
  std::vector<double> out(targets);
  for (std::size_t t = 0; t < targets; ++t) {
    if (r.first[t] == r.first[t + 1]) {
      out[t] = std::nan("");
      continue;
    }
    double sum = 0;
    for (std::size_t k = r.first[t]; k < r.first[t + 1]; ++k) sum += r.weight[k] * values[r.source[k]];
    out[t] = sum;
  }
  return out;
}

double SpectralAngle(std::span<const double> a, std::span<const double> b) {
  double ab = 0, aa = 0, bb = 0;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  if (aa <= 0 || bb <= 0) return std::numbers::pi / 2;
  // Rounding can push the ratio just past 1, where acos gives NaN. Scale cancels out: (1, 2)
  // against (2, 4) gives 10 / sqrt(5 * 20) = 1, an angle of 0.
  return std::acos(std::clamp(ab / std::sqrt(aa * bb), -1.0, 1.0));
}

}  // namespace litvis
