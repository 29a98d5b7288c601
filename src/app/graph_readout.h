#pragma once
// What the window's title says about the point of the graph under the
// pointer: read off the same arrays the graph was drawn from.

#include <string>

#include "spectrum/analysed_spectrum.h"

namespace litvis {

// `shown` is the graph on the screen now. Over the plot area: the wavelength and reflectance at (x, y), and the
// nearest kept point's reflectance, hull and continuum-removed values. Over
// the depth strip: the depth at y and the nearest band. Elsewhere empty.
std::string GraphReadout(const SpectrumView& shown, float x, float y);

}  // namespace litvis
