/*
 * Turns a pointer position into the line of text that describes the graph there. GraphReadout
 * finds which of the two boxes holds the point, undoes that box's drawing scale to get the values
 * under the pointer, then searches the arrays for the nearest point or band. Slots and band
 * numbers count from 1, so a 0 can stand for nothing found.
 */
#include "app/graph_readout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graph/graph.h"

namespace litvis {

namespace {

// The wavelength axis spans 0 to 3 micrometres across both boxes.
constexpr float kWavelengthSpan = 3.0f;

bool Inside(const GraphBox& box, float x, float y) {
  return x >= box.left && x <= box.left + box.width && y >= box.bottom &&
         y <= box.bottom + box.height;
}

float WavelengthAt(const GraphBox& box, float x) {
  // Linear across the box: a quarter of the way along gives 0.25 * 3 = 0.75 micrometres. The box's
  // width must not be zero.
  return (x - box.left) * kWavelengthSpan / box.width;
}

std::string Format(const char* format, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// The cast comes before the subtraction, so an empty span gives -1 instead of wrapping round, and
// the range tests below then fail.
int LastSlot(std::span<const float> values) { return static_cast<int>(values.size()) - 1; }

}  // namespace

std::string GraphReadout(const SpectrumView& data, float x, float y) {
  // No slot past the arrays: the viewer's hull arrays end at slot 800,
  // before its wavelength and reflectance arrays do.
  const int lastSlot = std::min({data.pointCount, LastSlot(data.wavelength),
                                 LastSlot(data.reflectance)});
  // Kept apart from lastSlot so that a point beyond the hull still reports its reflectance and
  // only loses the hull part of the line.
  const int lastHullSlot = std::min(LastSlot(data.hull), LastSlot(data.continuumRemoved));
  if (Inside(kPlotArea, x, y)) {
    const float wavelength = WavelengthAt(kPlotArea, x);
    // The inverse of the curve's mapping: the percentage drawn at this height.
    const float scale = data.verticalScale != 0 ? static_cast<float>(data.verticalScale) : 1.0f;
    // The full height stands for 120 percent at scale 1; at scale 2 the top reads 60 and the
    // middle 30.
    const float reflectance = (y - kPlotArea.bottom) * 120.0f / (kPlotArea.height * scale);
    std::string line = Format("%.3f \u00b5m  %.1f %%", static_cast<double>(wavelength),
                              static_cast<double>(reflectance));
    if (lastSlot < 1) return line;
    int nearest = 1;
    for (int i = 2; i <= lastSlot; ++i) {
      // Strictly nearer wins, so of two points equally far the lower slot stays.
      if (std::fabs(data.wavelength[i] - wavelength) <
          std::fabs(data.wavelength[nearest] - wavelength)) {
        nearest = i;
      }
    }
    line += Format("  |  point %d at %.3f \u00b5m: reflectance %.1f %%", nearest,
                   static_cast<double>(data.wavelength[nearest]),
                   static_cast<double>(data.reflectance[nearest]));
    if (nearest <= lastHullSlot) {
      line += Format(", hull %.1f %%, continuum removed %.1f %%",
                     static_cast<double>(data.hull[nearest]),
                     static_cast<double>(data.continuumRemoved[nearest]));
    }
    return line;
  }
  if (Inside(kDepthStrip, x, y)) {
    const float wavelength = WavelengthAt(kDepthStrip, x);
    const float depth = (y - kDepthStrip.bottom) * 100.0f / kDepthStrip.height;
    std::string line = Format("depth %.1f %%", static_cast<double>(depth));
    int nearest = 0;
    // Slot 0 of bands is not a band, hence one less than the size; an empty span gives -1 and the
    // loop does not run.
    const int count = std::min(data.bandCount, static_cast<int>(data.bands.size()) - 1);
    for (int k = 1; k <= count; ++k) {
      const int p = data.bands[k];
      // The band's slot indexes the wavelength and continuum-removed arrays, so a band outside
      // either is passed over.
      if (p < 1 || p > std::min(lastSlot, lastHullSlot)) continue;
      if (nearest == 0 ||
          std::fabs(data.wavelength[p] - wavelength) <
              std::fabs(data.wavelength[data.bands[nearest]] - wavelength)) {
        nearest = k;
      }
    }
    if (nearest == 0) return line + "  |  no bands";
    const int p = data.bands[nearest];
    // The number shown is the band's, not its slot p. Depth is what the continuum-removed value
    // lacks of 100: 85 gives 15.
    line += Format("  |  band %d at %.3f \u00b5m, depth %.1f %%", nearest,
                   static_cast<double>(data.wavelength[p]),
                   static_cast<double>(100.0f - data.continuumRemoved[p]));
    return line;
  }
  return {};
}

}  // namespace litvis
