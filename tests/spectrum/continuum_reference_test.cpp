// The continuum against the algorithm written out plainly, one float
// operation at a time: whatever the fast path does, the bits must agree, and
// a fault must stop the walk with the same error at the same step. The
// viewer's arrays of at most 800 points, and spectra of thousands of
// channels, whose chords the fast path searches a block at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "machine/run_time_error.h"
#include "spectrum/spectrum.h"

namespace litvis {
namespace {

// The same walk with the machine's checks written out one operation at a
// time, in the order it computes: a result that does not fit a single is an
// overflow the moment it is computed, a zero divisor is refused before the
// division. When no chord is above the floor the next point is the vertex,
// along its own chord.
struct Fault {
  ErrorKind kind;
  std::string where;
};

float Checked(float v) {
  if (!std::isfinite(v)) throw RunTimeError(ErrorKind::kOverflow, "ComputeContinuum");
  return v;
}

float CheckedDivide(float a, float b) {
  if (b == 0.0f) throw RunTimeError(ErrorKind::kDivisionByZero, "ComputeContinuum");
  return Checked(a / b);
}

using Floats = std::span<const float>;

float CheckedSlope(Floats w, Floats r, int j, int p) {
  const float num = Checked(r[j] - r[p]);
  const float den = Checked(w[j] - w[p]);
  return CheckedDivide(num, den);
}

std::optional<Fault> CheckedPlainContinuum(Floats w, Floats r, std::span<float> hull,
                                           std::span<float> removed, int n) {
  try {
    int p = 1;
    while (p < n) {
      float best = -100000.0f;
      int q = 0;
      for (int j = p + 1; j <= n; ++j) {
        const float s = CheckedSlope(w, r, j, p);
        if (s > best) {
          best = s;
          q = j;
        }
      }
      if (q == 0) {
        q = p + 1;
        best = CheckedSlope(w, r, q, p);
      }
      for (int j = p; j <= q; ++j) {
        hull[j] = Checked(Checked(Checked(w[j] - w[p]) * best) + r[p]);
        removed[j] = Checked(CheckedDivide(r[j], hull[j]) * 100.0f);
      }
      p = q;
    }
  } catch (const RunTimeError& e) {
    return Fault{e.Kind(), e.Where()};
  }
  return std::nullopt;
}

// Runs both on the same points and demands the same outcome: the same error
// (kind and place) or none, and the same bits in both arrays, which shows
// that the fault arose at the same step of the walk. `fast` is the routine
// under test on the given hull and continuum-removed arrays.
template <class Fast>
void ExpectSame(Fast fast, Floats w, Floats r, std::span<float> h1, std::span<float> c1,
                std::span<float> h2, std::span<float> c2, int n, const std::string& label) {
  for (const auto a : {h1, c1, h2, c2}) std::fill(a.begin(), a.end(), -7.0f);
  std::optional<Fault> got;
  try {
    fast();
  } catch (const RunTimeError& e) {
    got = Fault{e.Kind(), e.Where()};
  }
  const std::optional<Fault> plain = CheckedPlainContinuum(w, r, h2, c2, n);
  ASSERT_EQ(got.has_value(), plain.has_value()) << label;
  if (plain) {
    EXPECT_EQ(got->kind, plain->kind) << label;
    EXPECT_EQ(got->where, plain->where) << label;
  }
  ASSERT_EQ(std::memcmp(h1.data(), h2.data(), h1.size_bytes()), 0) << label;
  ASSERT_EQ(std::memcmp(c1.data(), c2.data(), c1.size_bytes()), 0) << label;
}

// The viewer's own call, on its fixed arrays.
void ExpectSameAsPlain(const SpectrumArray& w, const SpectrumArray& r, int n,
                       const std::string& label) {
  HullArray h1, c1, h2, c2;
  ExpectSame([&] { ComputeContinuum(w, r, h1, c1, static_cast<std::int16_t>(n)); }, w, r, h1, c1,
             h2, c2, n, label);
}

// The same routine over points 1..n of arrays just long enough for them.
void ExpectSameAsPlain(const std::vector<float>& w, const std::vector<float>& r,
                       const std::string& label) {
  const int n = static_cast<int>(w.size()) - 1;
  std::vector<float> h1(w.size()), c1(w.size()), h2(w.size()), c2(w.size());
  ExpectSame([&] { ComputeContinuum(w, r, h1, c1, n); }, w, r, h1, c1, h2, c2, n, label);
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
    ExpectSameAsPlain(w, r, n, "trial " + std::to_string(trial));
  }
}

// A faulty point, planted among ordinary ones. Each kind breaks a different
// operation of the slope from an earlier vertex, or of the hull after it.
using Values = std::span<float>;
struct Plant {
  const char* name;
  // Changes point f (and maybe its neighbour f - 1) of an ordinary spectrum.
  void (*apply)(Values w, Values r, int f);
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

const Plant kPlants[] = {
    {"SameWavelengthAsPrevious", [](Values w, Values, int f) { w[f] = w[f - 1]; }},
    {"SameWavelengthAsFirst", [](Values w, Values, int f) { w[f] = w[1]; }},
    {"InfiniteReflectance", [](Values, Values r, int f) { r[f] = kInf; }},
    {"NaNReflectance", [](Values, Values r, int f) { r[f] = kNaN; }},
    {"InfiniteWavelength", [](Values w, Values, int f) { w[f] = kInf; }},
    {"NaNWavelength", [](Values w, Values, int f) { w[f] = kNaN; }},
    // The difference itself overflows.
    {"ReflectanceDifferenceOverflows",
     [](Values, Values r, int f) { r[f] = 3e38f * (f % 2 == 0 ? 1.0f : -1.0f); }},
    // A tiny wavelength step: the slope overflows.
    {"SlopeOverflows",
     [](Values w, Values r, int f) {
       w[f] = std::nextafter(w[f - 1], kInf);
       r[f] = r[f - 1] + 1e32f;
     }},
    // Behind the previous point: a duplicate of an earlier wavelength further on.
    {"WavelengthGoesBack", [](Values w, Values, int f) { w[f] = w[f / 2 + 1]; }},
    // A vertex of zero reflectance: the hull there is 0.
    {"ZeroPeakOfNothing",
     [](Values, Values r, int f) {
       for (int j = 1; j <= f; ++j) r[j] = 0.0f;
     }},
    // A steep cliff: every chord from the points before it falls more
    // steeply than the floor.
    {"CliffBelowFloor",
     [](Values w, Values r, int f) {
       for (std::size_t j = static_cast<std::size_t>(f); j < r.size(); ++j) r[j] = 0.001f;
       w[f] = std::nextafter(w[f - 1], kInf);
     }},
};

void Ordinary(Values w, Values r, int n, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(20.0f, 80.0f);
  for (int i = 1; i <= n; ++i) {
    w[i] = 0.5f + 0.0025f * static_cast<float>(i);
    r[i] = value(rng);
  }
}

// Every kind of fault at every position of a short spectrum: in each lane of
// a group of four slopes, in the tail after the groups, and at the points that
// later vertices reach, so every path through the search meets each fault.
TEST(ContinuumReferenceTest, FaultsRaiseTheSameErrorAtTheSameStep) {
  std::mt19937 rng(4242);
  for (const Plant& plant : kPlants) {
    for (int n = 2; n <= 14; ++n) {
      for (int f = 2; f <= n; ++f) {
        for (int shape = 0; shape < 3; ++shape) {
          SpectrumArray w{}, r{};
          Ordinary(w, r, n, rng);
          // An arch makes every point a vertex, so the search starts from
          // every p; a bowl makes the first search reach every point.
          for (int i = 1; i <= n && shape > 0; ++i) {
            const float x = static_cast<float>(i) - static_cast<float>(n + 1) / 2;
            r[i] = shape == 1 ? 100.0f - x * x : 20.0f + x * x;
          }
          plant.apply(w, r, f);
          ExpectSameAsPlain(w, r, n,
                            std::string(plant.name) + " n=" + std::to_string(n) +
                                " f=" + std::to_string(f) + " shape=" + std::to_string(shape));
        }
      }
    }
  }
}

// Two faults of different kinds: the one met first in the walk decides.
TEST(ContinuumReferenceTest, FirstOfTwoFaultsDecides) {
  std::mt19937 rng(77);
  for (int n = 6; n <= 13; ++n) {
    for (int a = 2; a <= n; ++a) {
      for (int b = 2; b <= n; ++b) {
        if (a == b) continue;
        SpectrumArray w{}, r{};
        Ordinary(w, r, n, rng);
        w[a] = w[a - 1];  // a zero divisor
        r[b] = kInf;      // an overflow
        ExpectSameAsPlain(w, r, n,
                          "n=" + std::to_string(n) + " zero at " + std::to_string(a) +
                              " overflow at " + std::to_string(b));
      }
    }
  }
}

// Slopes that all fall below the floor now and then, on long spectra too.
TEST(ContinuumReferenceTest, BitForBitWhereChordsFallBelowTheFloor) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> value(1.0f, 150.0f);
  std::uniform_int_distribution<int> tiny(0, 3);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 2 + (trial * 37) % 799;
    SpectrumArray w{}, r{};
    float x = 0.5f;
    for (int i = 1; i <= n; ++i) {
      // Steps of a few millionths now and then turn small drops into slopes
      // far below the floor.
      x += tiny(rng) == 0 ? 0.000002f : 0.003f;
      w[i] = x;
      r[i] = value(rng);
    }
    ExpectSameAsPlain(w, r, n, "trial " + std::to_string(trial));
  }
}

// Spectra of a library's lengths, longer than one block of the fast search:
// random curves; arches, whose every point is a vertex, so that a search
// starts from every point and its blocks begin at every offset; and bowls,
// whose first search reaches the last point.
TEST(ContinuumReferenceTest, BitForBitOnSpectraOfThousandsOfChannels) {
  std::mt19937 rng(2151);
  std::uniform_real_distribution<float> value(1.0f, 150.0f);
  for (const int n : {801, 802, 1600, 1601, 1602, 2151, 4595}) {
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<float> w(static_cast<std::size_t>(n) + 1), r(w.size());
      for (int i = 1; i <= n; ++i) {
        const float x = (static_cast<float>(i) - static_cast<float>(n + 1) / 2) /
                        static_cast<float>(n);
        w[static_cast<std::size_t>(i)] = 0.35f + 0.0005f * static_cast<float>(i);
        r[static_cast<std::size_t>(i)] =
            shape == 0 ? value(rng) : shape == 1 ? 100.0f - 50.0f * x * x : 20.0f + 50.0f * x * x;
      }
      ExpectSameAsPlain(w, r, "n=" + std::to_string(n) + " shape=" + std::to_string(shape));
    }
  }
}

// A fault past the first block of slopes, at the blocks' edges and in each
// lane of a group of four: the search that meets it raises what the plain
// walk raises, though earlier blocks were searched already.
TEST(ContinuumReferenceTest, FaultsPastTheFirstBlockRaiseTheSameErrorAtTheSameStep) {
  std::mt19937 rng(1601);
  const int n = 1700;
  for (const Plant& plant : kPlants) {
    for (const int f : {801, 802, 803, 804, 805, 1601, 1602, 1700}) {
      for (int shape = 0; shape < 2; ++shape) {
        std::vector<float> w(static_cast<std::size_t>(n) + 1), r(w.size());
        Ordinary(w, r, n, rng);
        // A bowl: the search from the first point reaches every point.
        for (int i = 1; i <= n && shape == 1; ++i) {
          const float x = static_cast<float>(i - n / 2) / static_cast<float>(n);
          r[static_cast<std::size_t>(i)] = 20.0f + 50.0f * x * x;
        }
        plant.apply(w, r, f);
        ExpectSameAsPlain(w, r,
                          std::string(plant.name) + " f=" + std::to_string(f) +
                              " shape=" + std::to_string(shape));
      }
    }
  }
}

}  // namespace
}  // namespace litvis
