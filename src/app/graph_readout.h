#pragma once
// What the window's title says about the point of the graph under the
// pointer: read off the same arrays the graph was drawn from.

#include <cstdint>
#include <string>

#include "spectrum/spectrum.h"

namespace litvis {

// The values of the graph on the screen now.
struct GraphReadoutData {
  const SpectrumArray& wavelength;
  const SpectrumArray& reflectance;
  const HullArray& hull;
  const HullArray& continuumRemoved;
  const AbsorptionList& absorptionIndex;
  std::int16_t pointCount = 0;
  std::int16_t absorptionCount = 0;
  std::int16_t verticalScale = 1;
};

// Over the plot area: the wavelength and reflectance at (x, y), and the
// nearest kept point's reflectance, hull and continuum-removed values. Over
// the depth strip: the depth at y and the nearest band. Elsewhere empty.
std::string GraphReadout(const GraphReadoutData& data, float x, float y);

}  // namespace litvis
