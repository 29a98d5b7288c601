// The continuum: the upper convex hull of the spectrum, walked from vertex to
// vertex, and the reflectance divided by it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "machine/run_time_error.h"
#include "spectrum/spectrum.h"

namespace litvis {

namespace {

constexpr float kSlopeFloor = -100000.0f;
constexpr const char* kWhere = "ComputeContinuum";

// The raise kept out of line, so that the checks around every operation
// of the walk stay a compare and a branch.
[[noreturn, gnu::noinline, gnu::cold]] void Raise(ErrorKind kind) {
  throw RunTimeError(kind, kWhere);
}

// Every intermediate result must fit a single, as on the machine.
inline float Finite(float value) {
  if (!std::isfinite(value)) [[unlikely]] {
    Raise(ErrorKind::kOverflow);
  }
  return value;
}

// Division as the machine does it: a zero divisor is refused before dividing,
// and a quotient that does not fit a single is an overflow.
inline float Divide(float dividend, float divisor) {
  if (divisor == 0.0f) [[unlikely]] {
    Raise(ErrorKind::kDivisionByZero);
  }
  return Finite(dividend / divisor);
}

// The steepest chord from vertex p, every check made in order, so that a
// fault raises exactly the error the first faulty point gives.
int SteepestChordChecked(std::span<const float> wavelength, std::span<const float> reflectance,
                         int p, int last, float& best) {
  best = kSlopeFloor;
  int q = 0;
  for (int j = p + 1; j <= last; ++j) {
    const float s =
        Divide(Finite(reflectance[j] - reflectance[p]), Finite(wavelength[j] - wavelength[p]));
    // Strict: among equal slopes the nearest point becomes the next vertex.
    if (s > best) {
      best = s;
      q = j;
    }
  }
  return q;
}

// The same search, four slopes at a time. Each lane does the very operations
// of the checked loop (two subtractions, one division, IEEE single), so the
// slopes are the same to the bit; only when some lane finds a fault does the
// checked loop run again to raise it. The slopes are taken a block at a
// time, each block searched in order before the next is computed: the
// nearest of equal slopes still wins, and a fault in a later block still
// raises exactly what the checked loop raises for the whole chord.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

constexpr int kBlock = 800;

int SteepestChord(std::span<const float> wavelength, std::span<const float> reflectance, int p,
                  int last, float& best) {
  std::array<float, kBlock> slopes;
  const float rp = reflectance[p];
  const float wp = wavelength[p];
  const Float4 rp4 = {rp, rp, rp, rp};
  const Float4 wp4 = {wp, wp, wp, wp};
  const Float4 zero = {0, 0, 0, 0};
  best = kSlopeFloor;
  int q = 0;
  for (int first = p + 1; first <= last; first += kBlock) {
    const int end = std::min(last, first + kBlock - 1);
    Int4 fault = {0, 0, 0, 0};
    int j = first;
    for (; j + 3 <= end; j += 4) {
      Float4 r, w;
      std::memcpy(&r, reflectance.data() + j, sizeof r);
      std::memcpy(&w, wavelength.data() + j, sizeof w);
      const Float4 num = r - rp4;
      const Float4 den = w - wp4;
      const Float4 s = num / den;
      // x - x is 0 exactly for every finite x, NaN for an infinity or a NaN.
      fault |= (den == zero) | ((num - num) != zero) | ((den - den) != zero) | ((s - s) != zero);
      std::memcpy(&slopes[static_cast<std::size_t>(j - first)], &s, sizeof s);
    }
    if (fault[0] | fault[1] | fault[2] | fault[3]) {
      return SteepestChordChecked(wavelength, reflectance, p, last, best);
    }
    for (; j <= end; ++j) {
      const float num = reflectance[j] - rp;
      const float den = wavelength[j] - wp;
      if (den == 0.0f || !std::isfinite(num) || !std::isfinite(den) || !std::isfinite(num / den)) {
        return SteepestChordChecked(wavelength, reflectance, p, last, best);
      }
      slopes[static_cast<std::size_t>(j - first)] = num / den;
    }
    for (int k = first; k <= end; ++k) {
      const float s = slopes[static_cast<std::size_t>(k - first)];
      if (s > best) {
        best = s;
        q = k;
      }
    }
  }
  return q;
}

}  // namespace

void ComputeContinuum(std::span<const float> wavelength, std::span<const float> reflectance,
                      std::span<float> hull, std::span<float> continuumRemoved, int pointCount) {
  // No slot past the shortest span: the viewer's hull arrays end at slot
  // 800, and its reader never keeps more points.
  const int last = std::min({pointCount, static_cast<int>(wavelength.size()) - 1,
                             static_cast<int>(reflectance.size()) - 1,
                             static_cast<int>(hull.size()) - 1,
                             static_cast<int>(continuumRemoved.size()) - 1});
  int p = 1;
  while (p < last) {
    float best = kSlopeFloor;
    int q = SteepestChord(wavelength, reflectance, p, last, best);
    if (q == 0) {
      // Every chord falls more steeply than the floor: take the next point
      // as the vertex, along its own chord, so the walk always advances.
      q = p + 1;
      best = Divide(Finite(reflectance[q] - reflectance[p]), Finite(wavelength[q] - wavelength[p]));
    }
    // The order of operations is the one the results depend on to the last
    // bit: subtract, multiply, add; then divide, multiply.
    for (int j = p; j <= q; ++j) {
      hull[j] = Finite(Finite(Finite(wavelength[j] - wavelength[p]) * best) + reflectance[p]);
      continuumRemoved[j] = Finite(Divide(reflectance[j], hull[j]) * 100.0f);
    }
    p = q;
  }
}

void ComputeContinuum(const SpectrumArray& wavelength, const SpectrumArray& reflectance, HullArray& hull,
                      HullArray& continuumRemoved, std::int16_t pointCount) {
  ComputeContinuum(std::span<const float>(wavelength), std::span<const float>(reflectance),
                   std::span<float>(hull), std::span<float>(continuumRemoved), pointCount);
}

}  // namespace litvis
