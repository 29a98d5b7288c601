#pragma once
// Logistic regression for the benchmarks that fit a score's model: the
// weights under which "same mineral" is likeliest given a pair's terms.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace litvis::bench {

// Solves a * x = b, `a` a d x d matrix by rows, by Gaussian elimination
// with partial pivots: x takes the place of b, and `a` is used up.
template <class Matrix, class Vector>
void SolveInPlace(Matrix& a, Vector& b, std::size_t d) {
  for (std::size_t c = 0; c < d; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < d; ++r) {
      if (std::fabs(a[r * d + c]) > std::fabs(a[pivot * d + c])) pivot = r;
    }
    for (std::size_t j = 0; j < d; ++j) std::swap(a[c * d + j], a[pivot * d + j]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < d; ++r) {
      const double f = a[r * d + c] / a[c * d + c];
      for (std::size_t j = c; j < d; ++j) a[r * d + j] -= f * a[c * d + j];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = d; c-- > 0;) {
    for (std::size_t j = c + 1; j < d; ++j) b[c] -= a[c * d + j] * b[j];
    b[c] /= a[c * d + c];
  }
}

struct LogisticFit {
  double intercept = 0;
  std::vector<double> weights;  // in the raw terms' units
};

// By Newton's method on standardised terms with a little ridge (1e-3); the
// positive cases weighed up to as many as the negative ones, since a pair
// of one mineral is rare among all pairs. `terms` holds one row per case.
inline LogisticFit FitLogistic(const std::vector<std::vector<double>>& terms, const std::vector<bool>& positive) {
  LogisticFit fit;
  if (terms.empty()) return fit;
  const std::size_t k = terms.front().size(), d = k + 1;
  std::vector<double> mean(k, 0), sd(k, 0);
  double positives = 0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    positives += positive[i];
    for (std::size_t j = 0; j < k; ++j) mean[j] += terms[i][j];
  }
  const double count = static_cast<double>(terms.size());
  for (double& m : mean) m /= count;
  for (const auto& row : terms) {
    for (std::size_t j = 0; j < k; ++j) sd[j] += (row[j] - mean[j]) * (row[j] - mean[j]);
  }
  for (double& v : sd) v = std::sqrt(v / count) + 1e-9;
  const double positiveWeight = positives > 0 ? (count - positives) / positives : 1;
  std::vector<double> w(d, 0), x(d), gradient(d), hessian(d * d);
  for (int round = 0; round < 50; ++round) {
    std::fill(gradient.begin(), gradient.end(), 0);
    std::fill(hessian.begin(), hessian.end(), 0);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      for (std::size_t j = 0; j < k; ++j) x[j] = (terms[i][j] - mean[j]) / sd[j];
      x[k] = 1;
      double z = 0;
      for (std::size_t j = 0; j < d; ++j) z += w[j] * x[j];
      const double q = 1 / (1 + std::exp(-z));
      const double weight = positive[i] ? positiveWeight : 1.0;
      for (std::size_t a = 0; a < d; ++a) {
        gradient[a] += weight * (q - (positive[i] ? 1 : 0)) * x[a] / count;
        for (std::size_t b = 0; b <= a; ++b) hessian[a * d + b] += weight * q * (1 - q) * x[a] * x[b] / count;
      }
    }
    for (std::size_t a = 0; a < d; ++a) {
      for (std::size_t b = 0; b < a; ++b) hessian[b * d + a] = hessian[a * d + b];
      gradient[a] += 1e-3 * w[a];
      hessian[a * d + a] += 1e-3;
    }
    std::vector<double> step = gradient;
    SolveInPlace(hessian, step, d);
    double moved = 0;
    for (std::size_t j = 0; j < d; ++j) {
      w[j] -= step[j];
      moved = std::max(moved, std::fabs(step[j]));
    }
    if (moved < 1e-10) break;
  }
  fit.intercept = w[k];
  fit.weights.resize(k);
  for (std::size_t j = 0; j < k; ++j) {
    fit.weights[j] = w[j] / sd[j];
    fit.intercept -= w[j] * mean[j] / sd[j];
  }
  return fit;
}

// One unknown's candidates for FitRanking: each one's terms, and whether
// it is of the unknown's mineral.
struct RankingGroup {
  std::vector<std::vector<double>> terms;
  std::vector<bool> right;
};

// The weights under which each unknown's own mineral is likeliest among
// its candidates, the probability of candidate j exp(w . x_j) over the sum
// of all (a conditional logit): fitted for what a ranking needs, the right
// ones above the others of the same unknown, where a fit over all pairs
// at once mostly learns to tell the easy ones apart. By gradient steps
// preconditioned with the terms' covariance among the candidates, halved
// until the likelihood rises, with a little ridge (1e-3) on standardised
// terms. The intercept is left at 0: a ranking does not fix it.
//
// `signs` (one per term, or empty) holds the sign a weight must have: -1
// for a distance, +1 for a likeness, 0 for either. A term whose weight
// comes out of the wrong sign is left out and the rest fitted again, so
// that no pair scores higher for differing more: terms that say much the
// same otherwise get weights of opposite signs that cancel.
inline LogisticFit FitRanking(const std::vector<RankingGroup>& groups, const std::vector<int>& signs = {}) {
  LogisticFit fit;
  std::size_t k = 0;
  double count = 0;
  for (const RankingGroup& g : groups) {
    if (!g.terms.empty()) k = g.terms.front().size();
    count += static_cast<double>(g.terms.size());
  }
  if (k == 0) return fit;
  std::vector<double> mean(k, 0), sd(k, 0);
  for (const RankingGroup& g : groups) {
    for (const auto& row : g.terms) {
      for (std::size_t j = 0; j < k; ++j) mean[j] += row[j];
    }
  }
  for (double& m : mean) m /= count;
  for (const RankingGroup& g : groups) {
    for (const auto& row : g.terms) {
      for (std::size_t j = 0; j < k; ++j) sd[j] += (row[j] - mean[j]) * (row[j] - mean[j]);
    }
  }
  for (double& v : sd) v = std::sqrt(v / count) + 1e-9;
  constexpr double kRidge = 1e-3;
  std::vector<bool> used(k, true);
  // The negative log-likelihood per group, its gradient and the
  // covariance of the terms under the model, at w.
  const auto evaluate = [&](const std::vector<double>& w, std::vector<double>* gradient,
                            std::vector<double>* covariance) {
    double loss = 0;
    std::vector<double> x(k), s, all(k), pos(k), second(k * k);
    for (const RankingGroup& g : groups) {
      const std::size_t n = g.terms.size();
      if (n == 0 || std::none_of(g.right.begin(), g.right.end(), [](bool r) { return r; })) continue;
      s.assign(n, 0);
      double top = -1e300;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
          if (used[j]) s[i] += w[j] * (g.terms[i][j] - mean[j]) / sd[j];
        }
        top = std::max(top, s[i]);
      }
      double zAll = 0, zPos = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double e = std::exp(s[i] - top);
        zAll += e;
        if (g.right[i]) zPos += e;
      }
      loss += std::log(zAll) - std::log(zPos);
      if (!gradient) continue;
      std::fill(all.begin(), all.end(), 0);
      std::fill(pos.begin(), pos.end(), 0);
      std::fill(second.begin(), second.end(), 0);
      for (std::size_t i = 0; i < n; ++i) {
        const double e = std::exp(s[i] - top);
        for (std::size_t j = 0; j < k; ++j) x[j] = used[j] ? (g.terms[i][j] - mean[j]) / sd[j] : 0;
        for (std::size_t j = 0; j < k; ++j) {
          all[j] += e / zAll * x[j];
          if (g.right[i]) pos[j] += e / zPos * x[j];
          for (std::size_t m = 0; m <= j; ++m) second[j * k + m] += e / zAll * x[j] * x[m];
        }
      }
      for (std::size_t j = 0; j < k; ++j) {
        (*gradient)[j] += all[j] - pos[j];
        for (std::size_t m = 0; m <= j; ++m) (*covariance)[j * k + m] += second[j * k + m] - all[j] * all[m];
      }
    }
    for (std::size_t j = 0; j < k; ++j) loss += 0.5 * kRidge * w[j] * w[j] * static_cast<double>(groups.size());
    return loss;
  };
  std::vector<double> w(k, 0);
  const auto solve = [&] {
    std::fill(w.begin(), w.end(), 0);
    double loss = evaluate(w, nullptr, nullptr);
    for (int round = 0; round < 60; ++round) {
      std::vector<double> gradient(k, 0), covariance(k * k, 0);
      evaluate(w, &gradient, &covariance);
      const double groupsCount = static_cast<double>(groups.size());
      for (std::size_t j = 0; j < k; ++j) {
        gradient[j] += kRidge * w[j] * groupsCount;
        for (std::size_t m = 0; m < j; ++m) covariance[m * k + j] = covariance[j * k + m];
        covariance[j * k + j] += kRidge * groupsCount;
      }
      std::vector<double> step = gradient, h = covariance;
      SolveInPlace(h, step, k);
      bool better = false;
      for (double scale = 1; scale > 1e-4; scale /= 2) {
        std::vector<double> tried = w;
        for (std::size_t j = 0; j < k; ++j) tried[j] -= scale * step[j];
        const double l = evaluate(tried, nullptr, nullptr);
        if (l < loss - 1e-9) {
          w = tried;
          loss = l;
          better = true;
          break;
        }
      }
      if (!better) break;
    }
  };
  for (;;) {
    solve();
    std::size_t worst = k;
    for (std::size_t j = 0; j < k; ++j) {
      if (!used[j] || j >= signs.size() || signs[j] == 0 || w[j] * signs[j] >= 0) continue;
      if (worst == k || std::fabs(w[j]) > std::fabs(w[worst])) worst = j;
    }
    if (worst == k) break;
    used[worst] = false;
  }
  fit.weights.assign(k, 0);
  for (std::size_t j = 0; j < k; ++j) {
    if (!used[j]) continue;
    fit.weights[j] = w[j] / sd[j];
    fit.intercept -= w[j] * mean[j] / sd[j];
  }
  return fit;
}

}  // namespace litvis::bench
