// Properties of the continuum and the bands on generated spectra: smooth
// curves with dips of random depth and width, at random point counts.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "spectrum/spectrum.h"

namespace litvis {
namespace {

// Uniform in [lo, hi) from the engine's raw output, which the language fixes,
// so every platform generates the same spectra.
float Uniform(std::mt19937& engine, float lo, float hi) {
  const float unit = static_cast<float>(engine() >> 8) * (1.0f / 16777216.0f);
  return lo + (hi - lo) * unit;
}

struct Generated {
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::int16_t pointCount = 0;
};

Generated Generate(std::mt19937& engine) {
  Generated g;
  g.pointCount = static_cast<std::int16_t>(8 + engine() % 793);  // 8..800
  const float step = Uniform(engine, 2.0f, 20.0f);               // units of 0.0001 micrometre
  const float level = Uniform(engine, 10.0f, 90.0f);
  const float tilt = Uniform(engine, -20.0f, 20.0f);
  const float wave = Uniform(engine, 0.0f, 15.0f);
  const float period = Uniform(engine, 0.2f, 3.0f);
  const int dips = static_cast<int>(engine() % 12);
  std::vector<std::array<float, 3>> dip(dips);
  for (auto& d : dip)
    d = {Uniform(engine, 0.5f, 2.6f), Uniform(engine, 0.5f, 40.0f), Uniform(engine, 0.003f, 0.1f)};
  for (int j = 1; j <= g.pointCount; ++j) {
    const float x = (5001.0f + static_cast<float>(j) * step) / 10000.0f;
    float r = level + tilt * (x - 1.5f) + wave * std::sin(x / period * 6.2831853f);
    for (const auto& d : dip) r -= d[1] * std::exp(-(x - d[0]) * (x - d[0]) / (2 * d[2] * d[2]));
    // Noise of a few hundredths gives the minimum test something to refuse.
    r += Uniform(engine, -0.05f, 0.05f);
    g.wavelength[j] = x;
    g.reflectance[j] = std::fmin(150.0f, std::fmax(0.5f, r));
  }
  return g;
}

// The upper hull's vertices in double precision (a monotone chain), keeping
// only those that stand clearly above the chord of their hull neighbours, so
// that single-precision rounding cannot make them doubtful.
std::vector<int> ClearVertices(const Generated& g) {
  std::vector<int> chain;
  auto cross = [&](int o, int a, int b) {
    const double ox = g.wavelength[o], oy = g.reflectance[o];
    return (g.wavelength[a] - ox) * (g.reflectance[b] - oy) -
           (g.reflectance[a] - oy) * (g.wavelength[b] - ox);
  };
  for (int j = 1; j <= g.pointCount; ++j) {
    while (chain.size() >= 2 && cross(chain[chain.size() - 2], chain.back(), j) >= 0)
      chain.pop_back();
    chain.push_back(j);
  }
  std::vector<int> clear;
  for (std::size_t v = 1; v + 1 < chain.size(); ++v) {
    const int a = chain[v - 1], m = chain[v], b = chain[v + 1];
    const double t = (static_cast<double>(g.wavelength[m]) - g.wavelength[a]) /
                     (static_cast<double>(g.wavelength[b]) - g.wavelength[a]);
    const double chord =
        g.reflectance[a] + t * (static_cast<double>(g.reflectance[b]) - g.reflectance[a]);
    if (g.reflectance[m] - chord > 1e-3) clear.push_back(m);
  }
  return clear;
}

bool IsBand(const Generated& g, const HullArray& hull, int i) {
  const auto& r = g.reflectance;
  return r[i] < r[i - 3] && r[i] < r[i + 3] && r[i] < r[i - 2] && r[i] < r[i + 2] &&
         r[i] < r[i - 1] && r[i] < r[i + 1] && hull[i] - r[i] > 2.0f;
}

TEST(SpectrumPropertyTest, HullCoversSpectrumAndBandsMeetAllConditions) {
  std::mt19937 engine(20240611u);
  constexpr float kRounding = 1e-4f;  // a few units in the last place of 150
  int bandsSeen = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const Generated g = Generate(engine);
    HullArray hull{};
    HullArray removed{};
    ComputeContinuum(g.wavelength, g.reflectance, hull, removed, g.pointCount);
    const int n = g.pointCount;

    for (int j = 1; j <= n; ++j) {
      ASSERT_GE(hull[j], g.reflectance[j] - kRounding) << "trial " << trial << " point " << j;
      // The hull's rounding, relative to the hull, is what the quotient shows.
      ASSERT_LE(removed[j], 100.0f + 100.0f * kRounding / hull[j])
          << "trial " << trial << " point " << j;
    }
    // Every vertex but the last carries its reflectance and 100 exactly.
    ASSERT_EQ(hull[1], g.reflectance[1]) << "trial " << trial;
    ASSERT_EQ(removed[1], 100.0f) << "trial " << trial;
    for (int v : ClearVertices(g)) {
      ASSERT_EQ(hull[v], g.reflectance[v]) << "trial " << trial << " vertex " << v;
      ASSERT_EQ(removed[v], 100.0f) << "trial " << trial << " vertex " << v;
    }

    AbsorptionList index{};
    std::int16_t count = 0;
    DetectAbsorptions(hull, removed, g.reflectance, g.pointCount, index, count);
    std::set<int> listed;
    for (int a = 1; a <= count; ++a) {
      const int i = index[a];
      ASSERT_GE(i, 4);
      ASSERT_LE(i, n - 4);
      ASSERT_TRUE(IsBand(g, hull, i)) << "trial " << trial << " band " << i;
      ASSERT_TRUE(listed.insert(i).second) << "listed twice: " << i;
      if (a > 1) {
        ASSERT_LE(removed[index[a - 1]], removed[i]);
      }
    }
    // And no band is missed.
    for (int i = 4; i <= n - 4; ++i) {
      ASSERT_EQ(IsBand(g, hull, i), listed.count(i) == 1) << "trial " << trial << " point " << i;
    }
    bandsSeen += count;
  }
  // The generator must actually exercise the detection.
  EXPECT_GT(bandsSeen, 100);
}

}  // namespace
}  // namespace litvis
