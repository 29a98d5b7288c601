#include "graph/graph.h"

#include <algorithm>
#include <cmath>

#include "machine/print_format.h"

namespace litvis {

namespace {

// Nearest integer, halves to the even neighbour. The value is already
// clamped into the screen, so the conversion cannot overflow.
int RoundHalfEven(float value) { return static_cast<int>(std::nearbyint(value)); }

// Highest slot of the arrays the routines below index.
constexpr int kMaxWavelengthSlot = 1151;
constexpr int kMaxContinuumSlot = 800;
constexpr int kMaxAbsorptionSlot = 400;

}  // namespace

void SetUpGraphScreen(Console& console, const GraphLayout& layout) {
  console.SetScreenMode(ScreenMode::kGraph);
  console.Graphics().SetViewPort(0, 0, RoundHalfEven(layout.screenMaxX),
                                 RoundHalfEven(layout.screenMaxY));
  console.Graphics().SetWorldWindow({layout.worldLeft, layout.worldBottom,
                                     layout.worldLeft + layout.worldWidth,
                                     layout.worldBottom + layout.worldHeight});
}

void LocateAtGraph(Console& console, const GraphLayout& layout, float x, float y) {
  // Single precision throughout, in this order. The row measures y from 0,
  // not from the window's bottom, so text stands one world unit higher than
  // the drawing of the same y; the screens are laid out with that in mind.
  const float px = (x - layout.worldLeft) * layout.screenMaxX / layout.worldWidth;
  const float py = (1.0f - y / layout.worldHeight) * layout.screenMaxY;
  float column = px * 80.0f / 640.0f;
  // Written so that a value that is not a number lands on the first cell.
  if (!(column >= 1.0f)) column = 1.0f;
  if (column > 80.0f) column = 80.0f;
  float row = py * 25.0f / 400.0f + 1.0f;
  if (!(row >= 1.0f)) row = 1.0f;
  // Graph text never reaches the last row: it is kept for the prompt.
  if (row > 24.0f) row = 24.0f;
  console.Locate(RoundHalfEven(row), RoundHalfEven(column));
}

void DrawGraphFrame(Console& console, const GraphLayout& layout, const std::string& measurementId,
                    const std::string& sampleId, const std::string& spectrumComment,
                    std::int16_t verticalScale) {
  const float plotLeft = kPlotArea.left;
  const float plotBottom = kPlotArea.bottom;
  const float plotWidth = kPlotArea.width;
  const float plotHeight = kPlotArea.height;
  const float stripLeft = kDepthStrip.left;
  const float stripBottom = kDepthStrip.bottom;
  const float stripWidth = kDepthStrip.width;
  const float stripHeight = kDepthStrip.height;

  GraphicsPlane& graphics = console.Graphics();

  // With the view port active this clears the graphics only.
  console.ClearScreen();

  graphics.BoxStep(plotLeft, plotBottom, plotWidth, plotHeight);
  graphics.BoxStep(stripLeft, stripBottom, stripWidth, stripHeight);

  // Wavelength ticks on the bottom and top edges, numbers above the top edge.
  for (std::int16_t i = 1; i <= 6; ++i) {
    const float x = plotLeft + static_cast<float>(i) * plotWidth / 6.0f;
    graphics.LineStep(x, plotBottom, 0.0f, 0.2f);
    graphics.LineStep(x, plotBottom + plotHeight, 0.0f, -0.2f);
    LocateAtGraph(console, layout, x - 0.5f, plotBottom + plotHeight);
    PrintUsing(console, "#.#", {static_cast<float>(i) / 2.0f}, PrintEnding::kNewLine);
  }

  // Reflectance ticks inward from both edges, numbers left of the plot area.
  for (std::int16_t j = 0; j <= 12; j += 2) {
    const float y = plotBottom + static_cast<float>(j) * plotHeight / 12.0f;
    graphics.LineStep(plotLeft, y, 0.2f, 0.0f);
    graphics.LineStep(plotLeft + plotWidth, y, -0.2f, 0.0f);
    LocateAtGraph(console, layout, 4.0f, y - 0.1f);
    const float percent = static_cast<float>(10 * j) / static_cast<float>(verticalScale);
    PrintUsing(console, "###", {percent}, PrintEnding::kNewLine);
  }

  // The strip shares the wavelength scale, and the numbers printed above.
  for (std::int16_t i = 1; i <= 6; ++i) {
    const float x = stripLeft + static_cast<float>(i) * stripWidth / 6.0f;
    graphics.LineStep(x, stripBottom + stripHeight, 0.0f, -0.2f);
  }

  for (std::int16_t m = 0; m <= 2; ++m) {
    const float y = stripBottom + static_cast<float>(m) * stripHeight / 2.0f;
    graphics.LineStep(stripLeft, y, 0.2f, 0.0f);
    graphics.LineStep(stripLeft + stripWidth, y, -0.2f, 0.0f);
    LocateAtGraph(console, layout, 4.0f, y - 0.8f);
    PrintUsing(console, "###", {static_cast<float>(50 * m)}, PrintEnding::kNewLine);
  }

  LocateAtGraph(console, layout, plotLeft + plotWidth / 4.0f, plotBottom - 1.2f);
  console.Print("Wave length (micro meter)");
  console.NewLine();

  // The measurement line is written over the end of the sample line: only
  // the first ten characters of the sample ID stay visible.
  const float captionY = stripBottom + stripHeight + 0.6f;
  LocateAtGraph(console, layout, stripLeft, captionY);
  PrintUsing(console, "@@", {std::string_view("Sample no. : "), std::string_view(sampleId)},
             PrintEnding::kNewLine);
  LocateAtGraph(console, layout, plotLeft + plotWidth / 2.0f + 1.0f, captionY);
  PrintUsing(console, "@@",
             {std::string_view("Measurement no. : "), std::string_view(measurementId)},
             PrintEnding::kNewLine);
  LocateAtGraph(console, layout, stripLeft, stripBottom + stripHeight + 0.1f);
  PrintUsing(console, "@@", {std::string_view("Comment : "), std::string_view(spectrumComment)},
             PrintEnding::kNewLine);
}

void DrawCurve(GraphicsPlane& graphics, const std::array<float, 1152>& wavelength,
               std::span<const float> values, std::int16_t pointCount,
               std::int16_t verticalScale) {
  const float plotLeft = kPlotArea.left;
  const float plotBottom = kPlotArea.bottom;
  const float plotWidth = kPlotArea.width;
  const float plotHeight = kPlotArea.height;
  const float scale = static_cast<float>(verticalScale);

  // Slot 1 is always drawn, whatever the count. A values array shorter than
  // the count (the hull holds 800 points) limits the points drawn; the
  // callers never ask for more, but the arrays must not be read past their end.
  if (values.size() < 2) return;
  const int lastSlot = std::min<int>({pointCount, kMaxWavelengthSlot,
                                      static_cast<int>(values.size()) - 1});

  const auto mapX = [&](int slot) { return wavelength[slot] * plotWidth / 3.0f + plotLeft; };
  const auto mapY = [&](int slot) {
    return scale * values[slot] * plotHeight / 120.0f + plotBottom;
  };

  graphics.PSet(mapX(1), mapY(1));
  for (int i = 2; i <= lastSlot; ++i) graphics.LineTo(mapX(i), mapY(i));
}

void DrawAbsorptionTable(Console& console, const GraphLayout& layout,
                         const std::array<float, 801>& continuumRemoved,
                         const std::array<float, 1152>& wavelength,
                         const std::array<std::int16_t, 401>& absorptionIndex,
                         std::int16_t absorptionCount) {
  const float stripLeft = kDepthStrip.left;
  const float stripBottom = kDepthStrip.bottom;
  const float stripWidth = kDepthStrip.width;
  const float stripHeight = kDepthStrip.height;
  const float tableX = 25.0f;
  const float tableTop = 19.0f;
  const float rowStep = -0.8f;

  if (absorptionCount < 1) return;

  GraphicsPlane& graphics = console.Graphics();

  LocateAtGraph(console, layout, tableX, tableTop + 0.5f);
  console.Print("Absorption");
  console.NewLine();
  LocateAtGraph(console, layout, tableX, tableTop + 0.5f + rowStep);
  console.Print("no.  wvl.  abs.");
  console.NewLine();

  const int count = std::min<int>(absorptionCount, kMaxAbsorptionSlot);
  for (int k = 1; k <= count; ++k) {
    const int p = absorptionIndex[k];
    // The list only ever holds spectrum slots; anything else has no value
    // to show and is passed over rather than read out of the arrays.
    if (p < 0 || p > kMaxContinuumSlot) continue;
    const float x = wavelength[p] * stripWidth / 3.0f + stripLeft;
    const float depth = 100.0f - continuumRemoved[p];
    graphics.LineStep(x, stripBottom, 0.0f, depth * stripHeight / 100.0f);
    if (k <= 20) {
      LocateAtGraph(console, layout, tableX,
                    tableTop + 0.5f + static_cast<float>(k + 1) * rowStep);
      PrintUsing(console, "## #.### ###.#",
                 {static_cast<std::int16_t>(k), wavelength[p], depth}, PrintEnding::kNewLine);
    }
  }
}

}  // namespace litvis
