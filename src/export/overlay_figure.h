#pragma once
// Several spectra on one figure: the reflectance panel, the
// continuum-removed panel, or both (reflectance above), over the whole
// window or a wavelength range, with a legend. Each curve keeps its own
// points; nothing is resampled for the picture.

#include <optional>
#include <string>
#include <vector>

#include "export/figure.h"

namespace litvis {

enum class FigureView { kReflectance, kContinuumRemoved, kBoth };

struct OverlayCurve {
  std::string label;                     // the legend's text (UTF-8)
  std::vector<double> wavelength;        // micrometres, ascending
  std::vector<double> reflectance;       // percent
  std::vector<double> continuumRemoved;  // percent (100 on the hull)
};

// A fitted feature on the figure: its window shaded on both panels, its
// centre marked on the first curve (the unknown's) and on the second (the
// entry it was fitted against).
struct OverlayWindow {
  double low = 0, high = 0;  // micrometres
  double firstCentre = 0;    // micrometres, on the first curve
  double secondCentre = 0;   // on the second
};

struct OverlayRequest {
  std::string title;
  FigureView view = FigureView::kBoth;
  std::optional<double> rangeLow, rangeHigh;  // micrometres
  std::vector<OverlayWindow> windows;
};

// The figure's bytes, A4 landscape as the entry figure. The first curve is
// drawn black and widest (an unknown over its matches, say); the others in
// colours that stay apart in print and for colour-blind readers. Throws
// std::runtime_error when the PDF library cannot be loaded or fails.
std::string DrawOverlayFigure(const std::vector<OverlayCurve>& curves,
                              const OverlayRequest& request, FigureFormat format);

// "A-B", a wavelength range in micrometres with 0 < A < B <= 100
// ("2.0-2.4"); the bound keeps nanometres given by mistake from passing as
// a range that nothing overlaps.
bool ParseWavelengthRange(const std::string& text, double& low, double& high);

// The curves of an analysed spectrum, under `label`.
OverlayCurve OverlayCurveOf(std::string label, const SpectrumView& spectrum);
// An entry's curves as the viewer computed them, labelled by number and
// sample ID.
OverlayCurve OverlayCurveOf(const NumberedEntry& entry, const SpectrumView& spectrum);

}  // namespace litvis
