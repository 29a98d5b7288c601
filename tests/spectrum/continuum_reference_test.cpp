// The continuum against the algorithm written out plainly, one float
// operation at a time: whatever the fast path does, the bits must agree.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "spectrum/spectrum.h"

namespace litvis {
namespace {

void PlainContinuum(const SpectrumArray& w, const SpectrumArray& r, HullArray& hull,
                    HullArray& removed, int n) {
  int p = 1;
  while (p < n) {
    float best = -100000.0f;
    int q = 0;
    for (int j = p + 1; j <= n; ++j) {
      const float s = (r[j] - r[p]) / (w[j] - w[p]);
      if (s > best) {
        best = s;
        q = j;
      }
    }
    if (q == 0) q = p + 1;
    for (int j = p; j <= q; ++j) {
      hull[j] = (w[j] - w[p]) * best + r[p];
      removed[j] = r[j] / hull[j] * 100.0f;
    }
    p = q;
  }
}

TEST(ContinuumReferenceTest, BitForBitOnRandomSpectraOfEveryLength) {
  std::mt19937 rng(20261221);
  std::uniform_real_distribution<float> step(0.0005f, 0.01f);
  std::uniform_real_distribution<float> value(1.0f, 150.0f);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + trial % 799;
    SpectrumArray w{}, r{};
    float x = 0.5f;
    // Smooth curves with noise, and now and then plateaus of equal values,
    // where the strict comparison decides between equal slopes.
    float base = value(rng);
    for (int i = 1; i <= n; ++i) {
      x += step(rng);
      w[i] = x;
      r[i] = (trial % 3 == 0 && i % 5 != 0) ? base : value(rng) * 0.1f + base;
    }
    HullArray h1{}, c1{}, h2{}, c2{};
    ComputeContinuum(w, r, h1, c1, static_cast<std::int16_t>(n));
    PlainContinuum(w, r, h2, c2, n);
    ASSERT_EQ(std::memcmp(h1.data(), h2.data(), sizeof h1), 0) << "trial " << trial;
    ASSERT_EQ(std::memcmp(c1.data(), c2.data(), sizeof c1), 0) << "trial " << trial;
  }
}

}  // namespace
}  // namespace litvis
