// The continuum: the upper convex hull of the spectrum, walked from vertex to
// vertex, and the reflectance divided by it.

#include <algorithm>
#include <cmath>

#include "platform/run_time_error.h"
#include "spectrum/spectrum.h"

namespace litvis {

namespace {

constexpr float kSlopeFloor = -100000.0f;
constexpr const char* kWhere = "ComputeContinuum";

// Every intermediate result must fit a single, as on the machine.
float Finite(float value) {
  if (!std::isfinite(value)) {
    throw RunTimeError(ErrorKind::kOverflow, kWhere);
  }
  return value;
}

// Division as the machine does it: a zero divisor is refused before dividing,
// and a quotient that does not fit a single is an overflow.
float Divide(float dividend, float divisor) {
  if (divisor == 0.0f) {
    throw RunTimeError(ErrorKind::kDivisionByZero, kWhere);
  }
  return Finite(dividend / divisor);
}

}  // namespace

void ComputeContinuum(const SpectrumArray& wavelength, const SpectrumArray& reflectance,
                      HullArray& hull, HullArray& continuumRemoved, std::int16_t pointCount) {
  // The hull arrays end at slot 800; the reader never keeps more points.
  const int last = std::min<int>(pointCount, static_cast<int>(hull.size()) - 1);
  int p = 1;
  while (p < last) {
    // The steepest chord from p: strict comparison, so among equal slopes
    // the nearest point becomes the next vertex.
    float best = kSlopeFloor;
    int q = 0;
    for (int j = p + 1; j <= last; ++j) {
      const float s =
          Divide(Finite(reflectance[j] - reflectance[p]), Finite(wavelength[j] - wavelength[p]));
      if (s > best) {
        best = s;
        q = j;
      }
    }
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

}  // namespace litvis
