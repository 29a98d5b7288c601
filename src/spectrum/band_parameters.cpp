/*
 * Derives a band's table numbers and its shape from an analysed spectrum. ComputeBandParameters
 * first finds the shoulders, which limit the search for the half-depth crossings, and then fits a
 * parabola around the minimum. The stored singles are widened to double for the shape, while
 * BandOfTable stays in single precision. Slots are not range-checked, so callers must pass valid
 * ranks and points.
 */
#include "spectrum/band_parameters.h"

#include <cmath>

namespace litvis {

// The rank must lie in 1..bandCount. A continuum-removed value of 85 at the band's point gives a
// depth of 15.
TableBand BandOfTable(const SpectrumView& spectrum, int rank) {
  TableBand band;
  band.rank = rank;
  band.point = spectrum.bands[static_cast<std::size_t>(rank)];
  band.wavelength = spectrum.wavelength[static_cast<std::size_t>(band.point)];
  // Single precision, the same subtraction the table prints.
  band.depth = 100.0f - spectrum.continuumRemoved[static_cast<std::size_t>(band.point)];
  return band;
}

namespace {

double At(std::span<const float> values, int j) { return values[static_cast<std::size_t>(j)]; }

// A point where the hull touches the reflectance: a vertex (the hull's own
// construction writes the reflectance there exactly).
bool OnHull(const SpectrumView& s, int j) {
  // Exact comparison works because a chord's start is computed as 0 * slope + reflectance. The
  // last point only ends a chord, so rounding may spoil equality there; the shoulder search stops
  // at it anyway.
  return s.hull[static_cast<std::size_t>(j)] == s.reflectance[static_cast<std::size_t>(j)];
}

Shoulder ShoulderAt(const SpectrumView& s, int j) {
  return {j, s.wavelength[static_cast<std::size_t>(j)], s.reflectance[static_cast<std::size_t>(j)]};
}

// Where the continuum-removed curve crosses `level` walking from the
// minimum towards `stop` (step -1 or +1), interpolated between points.
std::optional<double> Crossing(const SpectrumView& s, int point, int stop, int step,
                               double level) {
  for (int j = point + step; step < 0 ? j >= stop : j <= stop; j += step) {
    const double here = At(s.continuumRemoved, j);
    if (here < level) continue;
    const int inner = j - step;
    const double before = At(s.continuumRemoved, inner);
    // The point before was below the level and this one is not, so the divisor is positive. With
    // level 90, 80 before and 95 here, the fraction is 5 / 15: a third of the way back towards the
    // minimum.
    const double fraction = (here - level) / (here - before);
    return At(s.wavelength, j) + fraction * (At(s.wavelength, inner) - At(s.wavelength, j));
  }
  return std::nullopt;
}

}  // namespace

BandShoulders ComputeBandShoulders(const SpectrumView& s, int point) {
  // Both walks start beside the minimum and stop at the first or last point even if the hull does
  // not touch there.
  int left = point - 1;
  while (left > 1 && !OnHull(s, left)) --left;
  int right = point + 1;
  while (right < s.pointCount && !OnHull(s, right)) ++right;
  return {ShoulderAt(s, left), ShoulderAt(s, right)};
}

BandParameters ComputeBandParameters(const SpectrumView& s, int point) {
  BandParameters b;
  const BandShoulders shoulders = ComputeBandShoulders(s, point);
  b.shortShoulder = shoulders.shortShoulder;
  b.longShoulder = shoulders.longShoulder;
  const int left = b.shortShoulder.point;
  const int right = b.longShoulder.point;

  const double centre = At(s.wavelength, point);
  // Halfway between the minimum and the continuum at 100: a minimum of 80 gives level 90.
  const double level = (100.0 + At(s.continuumRemoved, point)) / 2.0;
  const auto shortEdge = Crossing(s, point, left, -1, level);
  const auto longEdge = Crossing(s, point, right, +1, level);
  // One missing crossing leaves the width, both half widths and the asymmetry unset.
  if (shortEdge && longEdge) {
    b.width = *longEdge - *shortEdge;
    b.shortHalfWidth = centre - *shortEdge;
    b.longHalfWidth = *longEdge - centre;
    if (*b.shortHalfWidth > 0) b.asymmetry = *b.longHalfWidth / *b.shortHalfWidth;
  }

  const double x0 = At(s.wavelength, point - 1), y0 = At(s.continuumRemoved, point - 1);
  const double x1 = centre, y1 = At(s.continuumRemoved, point);
  const double x2 = At(s.wavelength, point + 1), y2 = At(s.continuumRemoved, point + 1);
  // Zero when two of the three wavelengths coincide, in which case no parabola is fitted.
  const double denominator = (x0 - x1) * (x0 - x2) * (x1 - x2);
  if (denominator != 0) {
    const double a = (x2 * (y1 - y0) + x1 * (y0 - y2) + x0 * (y2 - y1)) / denominator;
    const double bCoefficient =
        (x2 * x2 * (y0 - y1) + x1 * x1 * (y2 - y0) + x0 * x0 * (y1 - y2)) / denominator;
    // Only a positive a makes the vertex a minimum. Values 90, 80, 90 at 0, 1, 2 give a = 10 and
    // bCoefficient = -20, so the centre is 1.
    if (a > 0 && std::isfinite(a)) b.refinedCentre = -bCoefficient / (2 * a);
  }
  return b;
}

}  // namespace litvis
