// The largest reflectance of the kept points, and the vertical scale it picks.

#include <algorithm>

#include "spectrum/spectrum.h"

namespace litvis {

float FindMaximum(std::span<const float> reflectance, int pointCount) {
  if (reflectance.size() < 2) return 0;
  // Slot 1 seeds the search even with no kept point: in the viewer's arrays
  // it then holds the raw first value of the file, and that value drives
  // the scale choice.
  float maxReflectance = reflectance[1];
  const int last = std::min<int>(pointCount, static_cast<int>(reflectance.size()) - 1);
  for (int i = 2; i <= last; ++i) {
    if (reflectance[i] > maxReflectance) {
      maxReflectance = reflectance[i];
    }
  }
  return maxReflectance;
}

void FindMaximum(const SpectrumArray& reflectance, std::int16_t pointCount, float& maxReflectance) {
  maxReflectance = FindMaximum(std::span<const float>(reflectance), pointCount);
}

void ChooseVerticalScale(float maxReflectance, std::int16_t& verticalScale) {
  // Strict: a spectrum that peaks at exactly 60 percent is still magnified.
  if (maxReflectance > 60) {
    verticalScale = 1;
  } else {
    verticalScale = 2;
  }
}

}  // namespace litvis
