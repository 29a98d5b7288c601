// The absorption bands: strict local minima well below the continuum, listed
// from the deepest relative band to the shallowest.

#include <algorithm>
#include <utility>

#include "spectrum/spectrum.h"

namespace litvis {

namespace {

constexpr int kMinimumHalfWidth = 3;
constexpr float kMinimumDepth = 2.0f;

}  // namespace

int DetectAbsorptions(std::span<const float> hull, std::span<const float> continuumRemoved,
                      std::span<const float> reflectance, int pointCount,
                      std::span<std::int16_t> absorptionIndex) {
  // No slot past the shortest span: the viewer's hull arrays end at slot
  // 800, and its reader never keeps more points.
  const int last = std::min({pointCount, static_cast<int>(hull.size()) - 1,
                             static_cast<int>(continuumRemoved.size()) - 1,
                             static_cast<int>(reflectance.size()) - 1});
  const int capacity = std::max(static_cast<int>(absorptionIndex.size()) - 1, 0);
  int k = 0;
  // The neighbourhood of the last candidate reaches point last - 1 only.
  for (int i = kMinimumHalfWidth + 1; i <= last - kMinimumHalfWidth - 1; ++i) {
    const float depth = hull[i] - reflectance[i];
    const float r = reflectance[i];
    // All strict: a flat bottom of two equal values is no band, and a depth
    // of exactly 2 is not enough.
    if (r < reflectance[i - 3] && r < reflectance[i + 3] && r < reflectance[i - 2] &&
        r < reflectance[i + 2] && r < reflectance[i - 1] && r < reflectance[i + 1] &&
        depth > kMinimumDepth) {
      // Bands are at least four points apart, so 800 points never fill the
      // viewer's list; the guard only keeps any input inside it.
      if (k == capacity) {
        break;
      }
      k = k + 1;
      absorptionIndex[k] = static_cast<std::int16_t>(i);
    }
  }
  const int absorptionCount = k;

  // An exchange sort, not a stable one: its order among equal values, which
  // a swap with a smaller value can carry past each other, is what the
  // table shows.
  for (int a = 1; a <= absorptionCount - 1; ++a) {
    for (int b = a + 1; b <= absorptionCount; ++b) {
      if (continuumRemoved[absorptionIndex[b]] < continuumRemoved[absorptionIndex[a]]) {
        std::swap(absorptionIndex[a], absorptionIndex[b]);
      }
    }
  }
  return absorptionCount;
}

void DetectAbsorptions(const HullArray& hull, const HullArray& continuumRemoved,
                       const SpectrumArray& reflectance, std::int16_t pointCount,
                       AbsorptionList& absorptionIndex, std::int16_t& absorptionCount) {
  absorptionCount = static_cast<std::int16_t>(
      DetectAbsorptions(std::span<const float>(hull), std::span<const float>(continuumRemoved),
                        std::span<const float>(reflectance), pointCount,
                        std::span<std::int16_t>(absorptionIndex)));
}

}  // namespace litvis
