#pragma once
// A band of an analysed spectrum: the numbers the graph's table shows for
// it, and the parameters the original viewer did not have (its shoulders,
// width, asymmetry and refined centre), computed in double precision from
// the points. The table's own wavelength and depth stay as the screen shows
// them (BandOfTable).

#include <optional>

#include "spectrum/analysed_spectrum.h"

namespace litvis {

// The table's numbers for band k (1-based, in list order): the spectrum
// slot, its wavelength and the depth, computed exactly as the table does.
struct TableBand {
  int rank = 0;
  int point = 0;
  float wavelength = 0;
  float depth = 0;
};
TableBand BandOfTable(const SpectrumView& spectrum, int rank);

// A hull vertex: the program's own point, so its values stay singles.
struct Shoulder {
  int point = 0;
  float wavelength = 0;
  float reflectance = 0;
};

// The hull vertices either side of a band's minimum.
struct BandShoulders {
  Shoulder shortShoulder;
  Shoulder longShoulder;
};

// For the band at spectrum slot `point` (2 <= point < pointCount): the
// nearest points either side where the hull touches the reflectance, the
// first and last points at the most.
BandShoulders ComputeBandShoulders(const SpectrumView& spectrum, int point);

struct BandParameters {
  // The hull vertices either side of the band's minimum.
  Shoulder shortShoulder;
  Shoulder longShoulder;
  // Full width at half depth on the continuum-removed curve, the crossings
  // linearly interpolated between points; the half widths either side of
  // the minimum's wavelength.
  std::optional<double> width;
  std::optional<double> shortHalfWidth;
  std::optional<double> longHalfWidth;
  // The long-wavelength half width over the short-wavelength one.
  std::optional<double> asymmetry;
  // The vertex of the parabola through the minimum and its two neighbours
  // on the continuum-removed curve; none when they do not open upward.
  std::optional<double> refinedCentre;
};

// For the band at spectrum slot `point` (2 <= point < pointCount); its
// shoulders are ComputeBandShoulders'.
BandParameters ComputeBandParameters(const SpectrumView& spectrum, int point);

}  // namespace litvis
