/*
 * Checks a wavelength table, runs the analysis routines over one spectrum's points and keeps the
 * results in vectors with an unused slot 0. MakeChannelGrid does the checking once, and Analyse
 * then relies on the grid being finite, ascending and short enough for 16-bit point numbers.
 * Analyse fills its object in stages, each reading what the one before wrote, and View exposes the
 * result without copying.
 */
#include "spectrum/analysed_spectrum.h"

#include <cmath>
#include <string>

#include "machine/run_time_error.h"
#include "spectrum/spectrum.h"

namespace litvis {

namespace {

std::vector<float> Whole(std::span<const float> values) { return {values.begin(), values.end()}; }

}  // namespace

ChannelGrid MakeChannelGrid(std::span<const float> wavelengths) {
  if (wavelengths.size() > static_cast<std::size_t>(kMaxSpectrumPoints)) {
    throw SpectrumError(std::to_string(wavelengths.size()) + " points (at most " +
                        std::to_string(kMaxSpectrumPoints) + " are read)");
  }
  // Slot 0 is a filler, so 0.4, 0.5, 0.6 become {0, 0.4, 0.5, 0.6}: three points in four slots,
  // the n + 1 that Analyse expects.
  auto grid = std::make_shared<std::vector<float>>();
  grid->reserve(wavelengths.size() + 1);
  grid->push_back(0);
  for (std::size_t i = 0; i < wavelengths.size(); ++i) {
    const float w = wavelengths[i];
    if (!std::isfinite(w)) {
      throw SpectrumError("the wavelength of point " + std::to_string(i + 1) +
                          " is not a number");
    }
    // The hull's chords need a rise in wavelength: two points on one
    // wavelength have no slope between them.
    if (i > 0 && !(w > wavelengths[i - 1])) {
      throw SpectrumError("the wavelength of point " + std::to_string(i + 1) +
                          " is not above the one before");
    }
    grid->push_back(w);
  }
  return grid;
}

// The wavelengths are copied into a new grid of this object's own, so the copy outlives the arrays
// behind the view but shares its grid with no other spectrum made this way.
AnalysedSpectrum::AnalysedSpectrum(const SpectrumView& view)
    : wavelength_(std::make_shared<const std::vector<float>>(Whole(view.wavelength))),
      reflectance_(Whole(view.reflectance)),
      hull_(Whole(view.hull)),
      continuumRemoved_(Whole(view.continuumRemoved)),
      bands_(view.bands.begin(), view.bands.end()),
      pointCount_(view.pointCount),
      bandCount_(view.bandCount),
      maxReflectance_(view.maxReflectance),
      verticalScale_(view.verticalScale) {}

AnalysedSpectrum AnalysedSpectrum::Analyse(ChannelGrid grid, std::span<const float> reflectance) {
  const std::size_t n = reflectance.size();
  // As a grid from MakeChannelGrid is limited in length, matching sizes also bound n, which keeps
  // the casts to int and to 16-bit point numbers in range.
  if (!grid || grid->size() != n + 1) {
    throw SpectrumError(std::to_string(n) + " values on a grid of " +
                        std::to_string(grid ? grid->size() - 1 : 0) + " wavelengths");
  }
  AnalysedSpectrum s;
  s.wavelength_ = std::move(grid);
  s.pointCount_ = static_cast<int>(n);
  s.reflectance_.reserve(n + 1);
  s.reflectance_.push_back(0);
  s.reflectance_.insert(s.reflectance_.end(), reflectance.begin(), reflectance.end());
  // The zeros stay wherever the continuum is not computed: slot 0, and slot 1 of a one-point
  // spectrum, for which the hull walk takes no step.
  s.hull_.assign(n + 1, 0.0f);
  s.continuumRemoved_.assign(n + 1, 0.0f);
  // Bands are at least four points apart; one slot a point is plenty and
  // is given back once they are counted.
  s.bands_.assign(n + 1, 0);

  // In the viewer's order: the maximum and scale as the spectrum is read,
  // then the continuum and the bands as the graph is drawn.
  s.maxReflectance_ = FindMaximum(s.reflectance_, s.pointCount_);
  ChooseVerticalScale(s.maxReflectance_, s.verticalScale_);
  // The arithmetic error is turned into a SpectrumError, so callers handle one type for bad
  // lengths, bad wavelengths and failed hulls.
  try {
    ComputeContinuum(*s.wavelength_, s.reflectance_, s.hull_, s.continuumRemoved_, s.pointCount_);
  } catch (const RunTimeError& error) {
    throw SpectrumError(std::string("its continuum cannot be computed (") + error.what() + ")");
  }
  s.bandCount_ =
      DetectAbsorptions(s.hull_, s.continuumRemoved_, s.reflectance_, s.pointCount_, s.bands_);
  // Slot 0 stays, so three bands leave four slots and band k is still read at bands_[k].
  s.bands_.resize(static_cast<std::size_t>(s.bandCount_) + 1);
  s.bands_.shrink_to_fit();
  return s;
}

AnalysedSpectrum AnalysedSpectrum::Analyse(std::span<const float> wavelengths,
                                           std::span<const float> reflectance) {
  return Analyse(MakeChannelGrid(wavelengths), reflectance);
}

// The spans point into this object's vectors and its grid, so a view must not be used after the
// object is destroyed or assigned to.
SpectrumView AnalysedSpectrum::View() const {
  SpectrumView v;
  // A default-constructed spectrum has no grid; its wavelength span is then left empty.
  if (wavelength_) v.wavelength = *wavelength_;
  v.reflectance = reflectance_;
  v.hull = hull_;
  v.continuumRemoved = continuumRemoved_;
  v.bands = bands_;
  v.pointCount = pointCount_;
  v.bandCount = bandCount_;
  v.maxReflectance = maxReflectance_;
  v.verticalScale = verticalScale_;
  return v;
}

// Capacity is counted rather than size, since that is what the vectors really occupy. The grid is
// left out because many spectra may share it.
std::size_t AnalysedSpectrum::OwnBytes() const {
  return sizeof(*this) +
         (reflectance_.capacity() + hull_.capacity() + continuumRemoved_.capacity()) *
             sizeof(float) +
         bands_.capacity() * sizeof(std::int16_t);
}

}  // namespace litvis
