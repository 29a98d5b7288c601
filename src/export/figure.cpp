/*
 * Draws one catalogue entry's spectrum as a page through the FigureCanvas interface, so SVG and
 * PDF receive the same calls. DrawFigure picks the canvas, has the frame, the two curves, the band
 * bars, the captions and the table drawn in turn, and returns what Finish yields. Places are kept
 * in the screen's world units with y upward, and At turns them into points with y downward just
 * before they reach the canvas. For a curve, CurveWorld scales the values, ClipToPlot trims each
 * segment, and DrawCurve joins what remains into polylines.
 */
#include "export/figure.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

#include "export/export_text.h"
#include "export/figure_canvas.h"
#include "machine/print_format.h"

namespace litvis {

namespace {

// A4 landscape in points. The screen's world window (x 3 to 33, y 1 to 21)
// fills it at one scale in both directions, centred.
constexpr double kPageWidth = 842;
constexpr double kPageHeight = 595;
constexpr double kUnit = 25;  // points per world unit
// The window of 30 by 20 units takes 750 by 500 points, which leaves margins of 46 points at the
// sides and 47.5 above and below.
constexpr double kLeft = (kPageWidth - 30 * kUnit) / 2;
constexpr double kTop = (kPageHeight - 20 * kUnit) / 2;

// The frame's places, the same numbers the screen's routines use.
constexpr double kPlotLeft = 5, kPlotBottom = 3.5, kPlotWidth = 15, kPlotHeight = 12;
constexpr double kStripBottom = 16.5, kStripHeight = 2;
constexpr double kTableX = 25;

constexpr double kLabelSize = 8.5;
constexpr double kTextSize = 9.5;

const Pen kFramePen{0.7, 0};
const Pen kTickPen{0.5, 0};
const Pen kCurvePen{1.0, 0};
const Pen kHullPen{0.7, 0.45};
const Pen kBarPen{1.2, 0};

// The window's corner (3, 21) lands on (46, 47.5) and (33, 1) on (796, 547.5); subtracting from 21
// turns the upward world axis over.
PagePoint At(double x, double y) { return {kLeft + (x - 3) * kUnit, kTop + (21 - y) * kUnit}; }

// The baseline that centres text of `size` on world height y.
PagePoint CentredOn(double x, double y, double size) {
  PagePoint p = At(x, y);
  // The shift is in points, so it comes after At; y grows downward, so adding lowers the baseline,
  // by 2.975 points for an 8.5 point label.
  p.y += 0.35 * size;
  return p;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(WithoutPadding(text.substr(first)));
}

// A value as the screen prints it with `printTemplate`, without the blanks
// the template pads with.
std::string Printed(std::string_view printTemplate, PrintItem item) {
  const std::array<PrintItem, 1> items = {item};
  return Trimmed(FormatTemplate(printTemplate, items));
}

std::vector<PagePoint> CurveWorld(const SpectrumView& s, std::span<const float> values);

// The part of segment a-b inside the plot area (Liang and Barsky's clip), in
// world units; false when none is.
bool ClipToPlot(PagePoint& a, PagePoint& b) {
  // The part kept runs from t0 to t1 along the segment. An edge with negative p is being entered
  // and can only raise t0; one with positive p is being left and can only lower t1. From (4, 9.5)
  // to (6, 9.5) the left edge gives t = -1 / -2 = 0.5, so the start moves to (5, 9.5) and the end
  // stays.
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const std::array<std::pair<double, double>, 4> edges = {{
      {-dx, a.x - kPlotLeft},
      {dx, kPlotLeft + kPlotWidth - a.x},
      {-dy, a.y - kPlotBottom},
      {dy, kPlotBottom + kPlotHeight - a.y},
  }};
  for (const auto& [p, q] : edges) {
    // Parallel to this edge there is no crossing to divide for: the segment is wholly outside it
    // or the edge sets no limit. A segment of no length is tested by this branch alone.
    if (p == 0) {
      if (q < 0) return false;
      continue;
    }
    const double t = q / p;
    if (p < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  // Both new ends are computed from the old a, so a is overwritten last.
  const PagePoint start{a.x + t0 * dx, a.y + t0 * dy};
  b = {a.x + t1 * dx, a.y + t1 * dy};
  a = start;
  return true;
}

// A curve through the spectrum's points, cut where it leaves the plot area
// (the screen lets a curve above 120 percent run through the depth strip;
// on paper it stops at the frame).
void DrawCurve(FigureCanvas& canvas, const SpectrumView& s, std::span<const float> values,
               const Pen& pen) {
  const std::vector<PagePoint> world = CurveWorld(s, values);
  std::vector<PagePoint> run;
  const auto flush = [&] {
    if (!run.empty()) canvas.Polyline(run, pen);
    run.clear();
  };
  // One point makes no segment for the loop below, so it is clipped as a segment of no length and
  // drawn as a dot.
  if (world.size() == 1) {
    PagePoint a = world[0], b = world[0];
    if (ClipToPlot(a, b)) canvas.Polyline({At(a.x, a.y)}, pen);
    return;
  }
  for (std::size_t i = 1; i < world.size(); ++i) {
    PagePoint a = world[i - 1], b = world[i];
    const bool wholeStart = a.x == world[i - 1].x && a.y == world[i - 1].y;
    if (!ClipToPlot(a, b)) {
      flush();
      continue;
    }
    if (!(wholeStart && !run.empty())) {
      flush();
      // A run opens with the start of its first segment; the segments after it add only their
      // ends, which are the next ones' starts.
      run.push_back(At(a.x, a.y));
    }
    run.push_back(At(b.x, b.y));
    // An end that differs from the stored point closes the run, so a curve that comes back into
    // the plot begins a new polyline and is not joined across the gap.
    if (b.x != world[i].x || b.y != world[i].y) flush();
  }
  flush();
}

std::vector<PagePoint> CurveWorld(const SpectrumView& s, std::span<const float> values) {
  std::vector<PagePoint> points;
  // As the screen does, a spectrum without points still puts slot 1 down
  // (the viewer's arrays always have one).
  const int slots = static_cast<int>(std::min(s.wavelength.size(), values.size())) - 1;
  // Slot 0 is passed over, so the shorter array, less one, limits the points. Empty arrays make
  // the limit -1 and the loop does not run.
  const int count = std::min(std::max(s.pointCount, 1), slots);
  for (int j = 1; j <= count; ++j) {
    const auto i = static_cast<std::size_t>(j);
    // A micrometre takes five units, so 1.5 gives x = 12.5. At scale 1 ten percent take one unit:
    // 50 gives y = 8.5 and 120 reaches the plot's top at 15.5. A scale of 2 doubles the height
    // above the plot's bottom.
    const double x = double{s.wavelength[i]} * kPlotWidth / 3 + kPlotLeft;
    const double y = s.verticalScale * double{values[i]} * kPlotHeight / 120 + kPlotBottom;
    points.push_back({x, y});
  }
  return points;
}

void DrawFrame(FigureCanvas& canvas, const SpectrumView& s) {
  canvas.Rectangle(At(kPlotLeft, kPlotBottom + kPlotHeight), kPlotWidth * kUnit,
                   kPlotHeight * kUnit, kFramePen);
  canvas.Rectangle(At(kPlotLeft, kStripBottom + kStripHeight), kPlotWidth * kUnit,
                   kStripHeight * kUnit, kFramePen);
  const double top = kPlotBottom + kPlotHeight;
  const double stripTop = kStripBottom + kStripHeight;
  for (int i = 1; i <= 6; ++i) {
    const double x = kPlotLeft + i * kPlotWidth / 6;
    canvas.Line(At(x, kPlotBottom), At(x, kPlotBottom + 0.2), kTickPen);
    canvas.Line(At(x, top), At(x, top - 0.2), kTickPen);
    canvas.Line(At(x, stripTop), At(x, stripTop - 0.2), kTickPen);
    // Between the plot and the strip, as on the screen, serving both.
    canvas.Text(CentredOn(x, (top + kStripBottom) / 2, kLabelSize),
                Printed("#.#", static_cast<float>(i) / 2.0f), kLabelSize, Anchor::kMiddle,
                Direction::kAcross);
  }
  // A scale below 1 counts as 1, which keeps zero out of the division for the labels.
  const int scale = std::max<int>(s.verticalScale, 1);
  for (int j = 0; j <= 12; j += 2) {
    const double y = kPlotBottom + j * kPlotHeight / 12;
    canvas.Line(At(kPlotLeft, y), At(kPlotLeft + 0.2, y), kTickPen);
    canvas.Line(At(kPlotLeft + kPlotWidth, y), At(kPlotLeft + kPlotWidth - 0.2, y), kTickPen);
    // The ticks stay in place and their numbers follow the scale: at scale 2 the top one, j = 12,
    // reads 120 / 2 = 60.
    canvas.Text(CentredOn(kPlotLeft - 0.2, y, kLabelSize),
                Printed("###", static_cast<float>(10 * j) / static_cast<float>(scale)), kLabelSize,
                Anchor::kEnd, Direction::kAcross);
  }
  for (int m = 0; m <= 2; ++m) {
    const double y = kStripBottom + m * kStripHeight / 2;
    canvas.Line(At(kPlotLeft, y), At(kPlotLeft + 0.2, y), kTickPen);
    canvas.Line(At(kPlotLeft + kPlotWidth, y), At(kPlotLeft + kPlotWidth - 0.2, y), kTickPen);
    canvas.Text(CentredOn(kPlotLeft - 0.2, y, kLabelSize), Printed("###", std::int16_t(50 * m)),
                kLabelSize, Anchor::kEnd, Direction::kAcross);
  }
  canvas.Text(CentredOn(kPlotLeft + kPlotWidth / 2, kPlotBottom - 0.9, kTextSize),
              "Wavelength (micrometres)", kTextSize, Anchor::kMiddle, Direction::kAcross);
  canvas.Text(At(3.7, kPlotBottom + kPlotHeight / 2), "Reflectance (%)", kTextSize, Anchor::kMiddle,
              Direction::kUpward);
  canvas.Text(At(3.7, kStripBottom + kStripHeight / 2), "Depth (%)", kLabelSize, Anchor::kMiddle,
              Direction::kUpward);
}

void DrawCaptions(FigureCanvas& canvas, const CatalogEntry& e, const SpectrumOrigin& s) {
  const std::string id = CatalogTextToUtf8(WithoutPadding(e.sample.sampleId.View()));
  canvas.Text(CentredOn(4.5, 20.55, kTextSize), "Sample no. : " + id, kTextSize, Anchor::kStart,
              Direction::kAcross);
  canvas.Text(CentredOn(13.5, 20.55, kTextSize),
              "Measurement no. : " + CatalogTextToUtf8(e.lab.measurementId), kTextSize,
              Anchor::kStart, Direction::kAcross);
  canvas.Text(CentredOn(4.5, 19.95, kTextSize),
              "Sample name : " + CatalogTextToUtf8(e.sample.sampleName), kTextSize, Anchor::kStart,
              Direction::kAcross);
  canvas.Text(CentredOn(4.5, 19.35, kTextSize), "Comment : " + CatalogTextToUtf8(s.comment),
              kTextSize, Anchor::kStart, Direction::kAcross);
}

// The table as the screen prints it, each of its three columns aligned on
// its right edge: the cells are the very text the screen's row shows.
void DrawTable(FigureCanvas& canvas, const SpectrumView& s) {
  if (s.bandCount < 1) return;
  const double cell = 0.5 * kTextSize / kUnit;  // one character, in world units
  canvas.Text(CentredOn(kTableX, 19.8, kTextSize), "Absorption", kTextSize, Anchor::kStart,
              Direction::kAcross);
  const std::array<std::pair<const char*, int>, 3> headings = {
      {{"no.", 0}, {"wvl.", 5}, {"abs.", 11}}};
  for (const auto& [text, column] : headings) {
    canvas.Text(CentredOn(kTableX + column * cell, 19.0, kTextSize), text, kTextSize,
                Anchor::kStart, Direction::kAcross);
  }
  // Row 20 stands at 19 - 16 = 3, still inside the window; bands beyond it get a bar in the strip
  // but no row.
  const int rows = std::min(s.bandCount, 20);
  for (int k = 1; k <= rows; ++k) {
    const TableBand band = BandOfTable(s, k);
    const std::array<PrintItem, 3> items = {static_cast<std::int16_t>(k), band.wavelength,
                                            band.depth};
    std::istringstream row(FormatTemplate("## #.### ###.#", items));
    // Where each column of the template ends, counted in characters: ## at 2, #.### at 3 + 5 = 8,
    // ###.# at 9 + 5 = 14.
    const std::array<int, 3> ends = {2, 8, 14};
    std::string text;
    for (int c = 0; c < 3 && row >> text; ++c) {
      canvas.Text(
          CentredOn(kTableX + ends[static_cast<std::size_t>(c)] * cell, 19.0 - 0.8 * k, kTextSize),
          text, kTextSize, Anchor::kEnd, Direction::kAcross);
    }
  }
}

}  // namespace

std::string DrawFigure(const NumberedEntry& entry, const EntrySpectrum& spectrum,
                       FigureFormat format) {
  const SpectrumView s = spectrum.analysis;
  const CatalogEntry& e = *entry.entry;
  const std::string title = "Spectrum of " +
                            CatalogTextToUtf8(WithoutPadding(e.sample.sampleId.View())) + " (" +
                            CatalogTextToUtf8(e.lab.measurementId) + ")";
  std::unique_ptr<FigureCanvas> canvas = format == FigureFormat::kSvg
                                             ? MakeSvgCanvas(kPageWidth, kPageHeight, title)
                                             : MakePdfCanvas(kPageWidth, kPageHeight, title);
  // Later strokes lie over earlier ones, so the curves cover the frame and the hull covers the
  // reflectance curve where they meet.
  DrawFrame(*canvas, s);
  DrawCurve(*canvas, s, s.reflectance, kCurvePen);
  DrawCurve(*canvas, s, s.hull, kHullPen);
  for (int k = 1; k <= s.bandCount; ++k) {
    const TableBand band = BandOfTable(s, k);
    const double x = double{band.wavelength} * kPlotWidth / 3 + kPlotLeft;
    // A depth of 25 gives a bar of 0.5 units; 130 is held to the strip's full 2 units, and a
    // negative depth gives no height.
    const double height = std::clamp(double{band.depth}, 0.0, 100.0) * kStripHeight / 100;
    canvas->Line(At(x, kStripBottom), At(x, kStripBottom + height), kBarPen);
  }
  DrawCaptions(*canvas, e, spectrum.origin);
  DrawTable(*canvas, s);
  return canvas->Finish();
}

}  // namespace litvis
