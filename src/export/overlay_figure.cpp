/*
 * Draws several spectra on one or two stacked panels with a legend and returns the finished
 * figure's bytes. DrawOverlayFigure settles one wavelength range for both panels; then, panel by
 * panel, it takes the value range of the points to be shown, widens it to whole ticks and keeps
 * both ranges in a Panel. The helpers for windows, axes, curves and centre marks all place things
 * through that Panel, so their positions agree. The order of the curves carries meaning: the index
 * picks the pen, and the window centres are marked on the first two.
 */
#include "export/overlay_figure.h"

#include <algorithm>
#include <charconv>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "export/export_text.h"
#include "export/figure_canvas.h"

namespace litvis {

namespace {

constexpr double kPageWidth = 842;
constexpr double kPageHeight = 595;
constexpr double kLeft = 72;
constexpr double kRight = 842 - 200;  // the legend stands right of the panels
constexpr double kTop = 62;
constexpr double kBottom = 595 - 52;
// The gap has to hold the upper panel's tick labels, 12 points below its frame, and its axis
// title, 28 points below.
constexpr double kPanelGap = 46;
// A fitted feature's window: a light grey that print and screens show
// behind the curves; its centre's stroke reaches this far either side.
constexpr double kWindowGrey = 0.9;
constexpr double kCentreMark = 5;  // points
constexpr double kLabelSize = 8.5;
constexpr double kTextSize = 9.5;
constexpr double kTitleSize = 12;

const Pen kFramePen{0.7, 0};
const Pen kTickPen{0.5, 0};

// Okabe and Ito's colours, which stay apart for colour-blind readers and in
// grey print; the first curve is black.
Pen CurvePen(std::size_t index) {
  static constexpr std::array<Rgb, 6> kColours = {{{0.90, 0.62, 0.00},
                                                   {0.34, 0.71, 0.91},
                                                   {0.00, 0.62, 0.45},
                                                   {0.84, 0.37, 0.00},
                                                   {0.00, 0.45, 0.70},
                                                   {0.80, 0.47, 0.65}}};
  if (index == 0) return {1.3, 0};
  // Curve 6 takes the last colour and curve 7 the first again, (7 - 1) % 6 = 0. Curves, legend
  // strokes and centre marks use the same index, which ties them together.
  return {0.9, kColours[(index - 1) % kColours.size()]};
}

// A tick step of 1, 2, 2.5 or 5 times a power of ten giving about `count`
// intervals over `span`.
double TickStep(double span, int count) {
  // The step is the first candidate not below span / count. A span of 2.1 with count 8 gives raw
  // 0.2625 and power 0.1; 0.25 is too small, so the step is 0.5. The span must be above zero,
  // since its logarithm is taken.
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// Prints a tick's value with as many decimals as its step needs, at most 4, by scaling the step by
// ten until it is whole. A step of 0.25 becomes 2.5, then 25, so two decimals.
std::string Label(double value, double step) {
  int decimals = 0;
  while (decimals < 4 && std::abs(step * std::pow(10.0, decimals) -
                                  std::round(step * std::pow(10.0, decimals))) > 1e-6) {
    ++decimals;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return std::string(text) == "-0" ? "0" : text;
}

// One panel's mapping from wavelength and value to the page. At divides by both spans, so xHigh
// must lie above xLow and high above low; DrawOverlayFigure and NiceRange see to that.
struct Panel {
  double top = 0, bottom = 0;       // page points
  double low = 0, high = 0;         // value range
  double xLow = 0, xHigh = 0;       // micrometres
  PagePoint At(double x, double y) const {
    // Page y grows downward, so low lands on bottom and high on top. Nothing is clamped here;
    // callers cut to the ranges first.
    return {kLeft + (x - xLow) / (xHigh - xLow) * (kRight - kLeft),
            bottom - (y - low) / (high - low) * (bottom - top)};
  }
};

void DrawAxes(FigureCanvas& canvas, const Panel& p, const std::string& yTitle, bool xTitle) {
  canvas.Rectangle({kLeft, p.top}, kRight - kLeft, p.bottom - p.top, kFramePen);
  const double xStep = TickStep(p.xHigh - p.xLow, 8);
  // Starts at the first multiple of the step at or above xLow: 0.5 to 2.6 with step 0.5 gives
  // ticks from 0.5 to 2.5. The 1e-9 keeps an edge tick that rounding has pushed just past either
  // end.
  for (double x = std::ceil(p.xLow / xStep - 1e-9) * xStep; x <= p.xHigh + 1e-9; x += xStep) {
    const PagePoint base = p.At(x, p.low);
    canvas.Line(base, {base.x, base.y - 4}, kTickPen);
    canvas.Line({base.x, p.top}, {base.x, p.top + 4}, kTickPen);
    canvas.Text({base.x, base.y + 12}, Label(x, xStep), kLabelSize, Anchor::kMiddle,
                Direction::kAcross);
  }
  const double yStep = TickStep(p.high - p.low, 6);
  for (double y = std::ceil(p.low / yStep - 1e-9) * yStep; y <= p.high + 1e-9; y += yStep) {
    const PagePoint base = p.At(p.xLow, y);
    canvas.Line(base, {base.x + 4, base.y}, kTickPen);
    canvas.Line({kRight, base.y}, {kRight - 4, base.y}, kTickPen);
    canvas.Text({base.x - 4, base.y + 3}, Label(y, yStep), kLabelSize, Anchor::kEnd,
                Direction::kAcross);
  }
  canvas.Text({kLeft - 36, (p.top + p.bottom) / 2}, yTitle, kTextSize, Anchor::kMiddle,
              Direction::kUpward);
  if (xTitle) {
    canvas.Text({(kLeft + kRight) / 2, p.bottom + 28}, "Wavelength (micrometres)", kTextSize,
                Anchor::kMiddle, Direction::kAcross);
  }
}

void DrawCurves(FigureCanvas& canvas, const Panel& p, const std::vector<OverlayCurve>& curves,
                bool continuum) {
  // The first curve last, so that it stays on top.
  for (std::size_t k = curves.size(); k-- > 0;) {
    const OverlayCurve& c = curves[k];
    const std::vector<double>& values = continuum ? c.continuumRemoved : c.reflectance;
    std::vector<PagePoint> points;
    for (std::size_t i = 0; i < c.wavelength.size() && i < values.size(); ++i) {
      // Skipped points leave no break: the line joins the neighbours on either side, so a gap in
      // the values shows as a straight stretch.
      if (c.wavelength[i] < p.xLow || c.wavelength[i] > p.xHigh || !std::isfinite(values[i])) {
        continue;
      }
      // The value range came from these same points, so the clamp only trims the sliver that
      // NiceRange's tolerance can leave outside.
      points.push_back(p.At(c.wavelength[i], std::clamp(values[i], p.low, p.high)));
    }
    if (!points.empty()) canvas.Polyline(points, CurvePen(k));
  }
}

// A curve's value at wavelength x, interpolated between its points; NaN
// outside them.
double ValueAt(const OverlayCurve& c, bool continuum, double x) {
  const std::vector<double>& values = continuum ? c.continuumRemoved : c.reflectance;
  const std::size_t n = std::min(c.wavelength.size(), values.size());
  // The first point at or above x, which needs ascending wavelengths. The search ends at n so that
  // values[j] exists too.
  const auto upper = std::lower_bound(c.wavelength.begin(), c.wavelength.begin() + static_cast<std::ptrdiff_t>(n), x);
  if (upper == c.wavelength.begin() + static_cast<std::ptrdiff_t>(n)) return NAN;
  const std::size_t j = static_cast<std::size_t>(upper - c.wavelength.begin());
  if (c.wavelength[j] == x || j == 0) return c.wavelength[j] == x ? values[j] : NAN;
  // Between 2.20 (value 40) and 2.21 (value 44), x = 2.205 gives t = 0.5 and the value 42. A NaN
  // neighbour makes the result NaN, which MarkCentres skips.
  const double t = (x - c.wavelength[j - 1]) / (c.wavelength[j] - c.wavelength[j - 1]);
  return values[j - 1] + t * (values[j] - values[j - 1]);
}

// The fitted features' windows, shaded under everything else.
void ShadeWindows(FigureCanvas& canvas, const Panel& p, const std::vector<OverlayWindow>& windows) {
  for (const OverlayWindow& w : windows) {
    // Cut to the panel: a window from 2.10 to 2.30 on a panel starting at 2.20 is shaded from
    // 2.20. One wholly outside ends with high not above low and is skipped.
    const double low = std::max(w.low, p.xLow), high = std::min(w.high, p.xHigh);
    if (!(high > low)) continue;
    const double left = p.At(low, p.low).x, right = p.At(high, p.low).x;
    canvas.FilledRectangle({left, p.top}, right - left, p.bottom - p.top, kWindowGrey);
  }
}

// Each window's centre on the first two curves: a short upright stroke
// through the curve in that curve's pen.
void MarkCentres(FigureCanvas& canvas, const Panel& p, const std::vector<OverlayCurve>& curves,
                 const std::vector<OverlayWindow>& windows, bool continuum) {
  for (const OverlayWindow& w : windows) {
    for (std::size_t k = 0; k < 2 && k < curves.size(); ++k) {
      const double x = k == 0 ? w.firstCentre : w.secondCentre;
      if (x < p.xLow || x > p.xHigh) continue;
      const double y = ValueAt(curves[k], continuum, x);
      if (!std::isfinite(y)) continue;
      const PagePoint at = p.At(x, std::clamp(y, p.low, p.high));
      canvas.Line({at.x, at.y - kCentreMark}, {at.x, at.y + kCentreMark}, CurvePen(k));
    }
  }
}

// The value range of the curves' points inside the wavelength range.
std::pair<double, double> ValueRange(const std::vector<OverlayCurve>& curves, double xLow,
                                     double xHigh, bool continuum) {
  // Inverted infinities let the first usable point set both ends. If there is none, low stays
  // infinite and 0 to 100 is returned, so that the axes can still be drawn.
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const OverlayCurve& c : curves) {
    const std::vector<double>& values = continuum ? c.continuumRemoved : c.reflectance;
    for (std::size_t i = 0; i < c.wavelength.size() && i < values.size(); ++i) {
      if (c.wavelength[i] < xLow || c.wavelength[i] > xHigh || !std::isfinite(values[i])) continue;
      low = std::min(low, values[i]);
      high = std::max(high, values[i]);
    }
  }
  if (!std::isfinite(low)) return {0, 100};
  return {low, high};
}

// Round outward to the ticks, from 0 for reflectance, to 100 at most for
// the continuum removed.
void NiceRange(Panel& p, double low, double high, bool continuum) {
  if (continuum) {
    // Keeps the hull's 100 % inside the panel even when every point shown lies below it.
    high = std::max(high, 100.0);
  } else {
    low = std::min(low, 0.0);
  }
  // A flat curve could leave a span of zero, which neither TickStep's logarithm nor the division
  // in Panel::At can take.
  if (high - low < 1) high = low + 1;
  const double step = TickStep(high - low, 6);
  // Reflectance from 12 to 47 has become 0 to 47 here; its step is 10, so the panel runs from 0 to
  // 50. The tolerance keeps an end already on a tick from moving a whole step outward.
  p.low = std::floor(low / step + 1e-9) * step;
  p.high = std::ceil(high / step - 1e-9) * step;
}

}  // namespace

bool ParseWavelengthRange(const std::string& text, double& low, double& high) {
  // The number must fill its whole part, so "2.4um" fails; "inf" and "nan" parse but are turned
  // down as not finite.
  const auto number = [](std::string_view part, double& value) {
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    return !part.empty() && ec == std::errc() && end == part.data() + part.size() &&
           std::isfinite(value);
  };
  // Searching from position 1 leaves a leading minus to the first number, which low > 0 then
  // rejects.
  const std::size_t dash = text.find('-', 1);
  if (dash == std::string::npos) return false;
  // low and high may already be overwritten when this returns false, so they are only meaningful
  // after true.
  return number(std::string_view(text).substr(0, dash), low) &&
         number(std::string_view(text).substr(dash + 1), high) && low > 0 && high > low &&
         high <= 100;
}

OverlayCurve OverlayCurveOf(const NumberedEntry& entry, const SpectrumView& s) {
  return OverlayCurveOf(std::to_string(entry.number) + " " +
                            CatalogTextToUtf8(WithoutPadding(entry.entry->sample.sampleId.View())),
                        s);
}

OverlayCurve OverlayCurveOf(std::string label, const SpectrumView& s) {
  OverlayCurve c;
  c.label = std::move(label);
  // The spectrum's arrays are read from index 1 to pointCount inclusive, while the curve's own
  // vectors start at 0.
  for (int j = 1; j <= s.pointCount; ++j) {
    const auto i = static_cast<std::size_t>(j);
    c.wavelength.push_back(s.wavelength[i]);
    c.reflectance.push_back(s.reflectance[i]);
    c.continuumRemoved.push_back(s.continuumRemoved[i]);
  }
  return c;
}

std::string DrawOverlayFigure(const std::vector<OverlayCurve>& curves, const OverlayRequest& request,
                              FigureFormat format) {
  std::unique_ptr<FigureCanvas> canvas = format == FigureFormat::kSvg
                                             ? MakeSvgCanvas(kPageWidth, kPageHeight, request.title)
                                             : MakePdfCanvas(kPageWidth, kPageHeight, request.title);
  double xLow = std::numeric_limits<double>::infinity(), xHigh = -xLow;
  for (const OverlayCurve& c : curves) {
    if (c.wavelength.empty()) continue;
    xLow = std::min(xLow, c.wavelength.front());
    xHigh = std::max(xHigh, c.wavelength.back());
  }
  // Either end may be given alone; the other then still comes from the curves.
  if (request.rangeLow) xLow = *request.rangeLow;
  if (request.rangeHigh) xHigh = *request.rangeHigh;
  // Reached when no curve has points or the ends are out of order. The stand-by range keeps the
  // span positive for TickStep and Panel::At.
  if (!std::isfinite(xLow) || !std::isfinite(xHigh) || !(xHigh > xLow)) {
    xLow = 0.5;
    xHigh = 2.6;
  }

  canvas->Text({kLeft, kTop - 22}, request.title, kTitleSize, Anchor::kStart, Direction::kAcross);
  const bool both = request.view == FigureView::kBoth;
  // Two panels get (543 - 62 - 46) / 2 = 217.5 points each; a single one gets all 481.
  const double height = both ? (kBottom - kTop - kPanelGap) / 2 : kBottom - kTop;
  double top = kTop;
  for (const bool continuum : {false, true}) {
    if (continuum && request.view == FigureView::kReflectance) continue;
    if (!continuum && request.view == FigureView::kContinuumRemoved) continue;
    Panel p;
    p.top = top;
    p.bottom = top + height;
    p.xLow = xLow;
    p.xHigh = xHigh;
    const auto [low, high] = ValueRange(curves, xLow, xHigh, continuum);
    NiceRange(p, low, high, continuum);
    // Later drawing covers earlier, so the filled windows must come first and the centre marks
    // after the curves they cross.
    ShadeWindows(*canvas, p, request.windows);
    DrawAxes(*canvas, p, continuum ? "Continuum removed (%)" : "Reflectance (%)", true);
    DrawCurves(*canvas, p, curves, continuum);
    MarkCentres(*canvas, p, curves, request.windows, continuum);
    top = p.bottom + kPanelGap;
  }

  // The legend: a stroke of each curve's pen and its label.
  double y = kTop + 8;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    canvas->Line({kRight + 16, y - 3}, {kRight + 40, y - 3}, CurvePen(k));
    canvas->Text({kRight + 46, y}, FitToWidth(curves[k].label, 34), kLabelSize, Anchor::kStart,
                 Direction::kAcross);
    y += 14;
  }
  return canvas->Finish();
}

}  // namespace litvis
