#pragma once
// Bringing two spectra to one grid, and the spectral angle between them.
//
// A spectrum is resampled as an instrument with coarser channels would have
// seen it: each source channel is taken as constant over its own full width
// at half maximum, each target channel responds as a Gaussian of its FWHM
// over its own width, and a target value is the response-weighted mean of
// the source channels that share that width. Interpolating a fine spectrum
// at the coarse centres instead would keep detail the coarse instrument
// never resolved, and two spectra of one mineral would differ for it.

#include <cstddef>
#include <span>
#include <vector>

namespace litvis {

// The FWHM of channels whose source states none: the distance between the
// neighbours' centres halved (at an end, the distance to the one neighbour).
std::vector<double> ChannelSpacing(std::span<const double> centres);

// A sparse resampling matrix: target channel t takes weight[k] of source
// channel source[k] for k in first[t] .. first[t + 1] - 1. A target channel
// that no source channel reaches has no terms and resamples to NaN.
struct Resampling {
  std::vector<std::size_t> first;
  std::vector<std::size_t> source;
  std::vector<double> weight;
};

// Centres ascending, in one unit (micrometres); FWHMs in the same unit.
Resampling MakeResampling(std::span<const double> sourceCentres, std::span<const double> sourceFwhm,
                          std::span<const double> targetCentres, std::span<const double> targetFwhm);

std::vector<double> Resample(const Resampling& resampling, std::span<const double> values);

// The angle in radians between two spectra taken as vectors (the arc cosine
// of their normalised dot product); pi / 2 when either is all zero.
double SpectralAngle(std::span<const double> a, std::span<const double> b);

}  // namespace litvis
