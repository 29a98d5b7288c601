#pragma once
// An analysed spectrum of any number of channels: its points, the upper
// convex hull over them (the continuum), the reflectance divided by it (the
// continuum removed) and its absorption bands, deepest first. The analysis
// is the viewer's own (spectrum.h): the routines that draw the graph, over
// spans of any length, so that a library spectrum of 2,151 or 4,595
// channels gets its hull and bands by the very arithmetic the screen shows.
// The bands' shoulders and parameters are in band_parameters.h.
//
// Two forms:
//   SpectrumView      what every reader takes: spans over the values where
//                     they lie, the viewer's fixed arrays (Program) or an
//                     AnalysedSpectrum's own. It owns nothing.
//   AnalysedSpectrum  the values held: made by Analyse from points, or as a
//                     copy of a view. It converts to a SpectrumView.
// Every span is indexed by point number: point j of pointCount lives in
// slot j, and slot 0 is present and unused, as in the viewer's arrays, so
// a point or band number reads the same in the graph's table, the exports
// and matching.
//
// In a library of thousands of spectra: every value is a float32, as the
// viewer's are and as the libraries' files give them; an analysed spectrum
// of n channels holds 12 n bytes of its own (reflectance, hull, continuum
// removed) and a few bytes per band. The wavelengths are a ChannelGrid
// that every spectrum of one instrument shares: make the grid once per
// wavelength table and pass it to Analyse for each of its spectra. A
// library that must hold less can keep the reflectance alone and Analyse
// an entry when it is asked for (bench/spectrum_bench.cpp prints what that
// costs); the analysis never depends on anything but the points.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace litvis {

// What is wrong with points given to Analyse, in words for the line that
// names the spectrum.
class SpectrumError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Point and band numbers are 16-bit, the viewer's own: a spectrum holds at
// most this many points.
inline constexpr int kMaxSpectrumPoints = 32767;

struct SpectrumView {
  std::span<const float> wavelength;        // micrometres, ascending
  std::span<const float> reflectance;       // percent
  std::span<const float> hull;              // percent
  std::span<const float> continuumRemoved;  // reflectance / hull * 100
  // Slot k (1..bandCount) holds the point of the k-th deepest band relative
  // to the hull, in the table's order.
  std::span<const std::int16_t> bands;
  // Spans may be longer than pointCount + 1 (the viewer's arrays are);
  // slots past pointCount are no points.
  int pointCount = 0;
  int bandCount = 0;
  float maxReflectance = 0;       // the largest reflectance, as FindMaximum finds it
  std::int16_t verticalScale = 0;  // the graph's magnification, as ChooseVerticalScale picks it
};

// Strictly ascending wavelengths in micrometres, shared by the spectra
// measured on them; slot j holds point j's (slot 0 unused).
using ChannelGrid = std::shared_ptr<const std::vector<float>>;

// The grid of these wavelengths (micrometres, in order, point 1 first).
// Raises SpectrumError for more than kMaxSpectrumPoints of them, one that
// is not finite, or one not above the one before.
ChannelGrid MakeChannelGrid(std::span<const float> wavelengths);

class AnalysedSpectrum {
 public:
  // No points, no bands.
  AnalysedSpectrum() = default;

  // A copy of everything the view shows, every span whole: slots past its
  // points read as the view's do.
  explicit AnalysedSpectrum(const SpectrumView& view);

  // Analyses reflectance[i] (percent) at point i + 1 of `grid` (made by
  // MakeChannelGrid): the largest
  // reflectance and the vertical scale, the continuum and the bands, in the
  // order and precision the viewer computes them. The values are taken as
  // they are (the viewer's reader clips to 0..150 percent; a caller that
  // wants that clips first). Raises SpectrumError when the lengths differ
  // or the continuum cannot be computed (a hull of 0, a value that is not
  // finite or a slope that overflows: the viewer's run-time error is
  // named).
  static AnalysedSpectrum Analyse(ChannelGrid grid, std::span<const float> reflectance);
  // The same on wavelengths of its own, refused as MakeChannelGrid refuses.
  static AnalysedSpectrum Analyse(std::span<const float> wavelengths,
                                  std::span<const float> reflectance);

  SpectrumView View() const;
  // Implicit, so that an AnalysedSpectrum is read wherever a view is.
  operator SpectrumView() const { return View(); }

  int PointCount() const { return pointCount_; }
  const ChannelGrid& Grid() const { return wavelength_; }

  // The bytes this spectrum holds besides its grid.
  std::size_t OwnBytes() const;

 private:
  ChannelGrid wavelength_;
  std::vector<float> reflectance_;
  std::vector<float> hull_;
  std::vector<float> continuumRemoved_;
  std::vector<std::int16_t> bands_;
  int pointCount_ = 0;
  int bandCount_ = 0;
  float maxReflectance_ = 0;
  std::int16_t verticalScale_ = 0;
};

}  // namespace litvis
