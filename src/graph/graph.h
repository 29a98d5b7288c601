#pragma once
// The spectrum graph: the screen set-up, text placement at world positions,
// the frame with axes and captions, the curves and the absorption table.
// Order of calls per graph: SetUpGraphScreen, DrawGraphFrame, DrawCurve
// (reflectance), DrawCurve (hull), DrawAbsorptionTable.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "machine/console.h"

namespace litvis {

struct GraphLayout {
  float screenMaxX = 0;
  float screenMaxY = 0;
  float worldLeft = 0;
  float worldBottom = 0;
  float worldWidth = 0;
  float worldHeight = 0;
};

// A box of the graph in world units.
struct GraphBox {
  float left = 0;
  float bottom = 0;
  float width = 0;
  float height = 0;
};
// The plot area of the curves (wavelengths 0 to 3 micrometres across it,
// reflectance scaled by the vertical scale up it) and the strip of band
// depths above it (0 to 100 percent).
inline constexpr GraphBox kPlotArea{5.0f, 3.5f, 15.0f, 12.0f};
inline constexpr GraphBox kDepthStrip{5.0f, 16.5f, 15.0f, 2.0f};

// Graph screen mode, the view port over the whole screen, the world window.
void SetUpGraphScreen(Console& console, const GraphLayout& layout);
// Moves the text cursor to the cell at a world position.
void LocateAtGraph(Console& console, const GraphLayout& layout, float x, float y);
void DrawGraphFrame(Console& console, const GraphLayout& layout, const std::string& measurementId,
                    const std::string& sampleId, const std::string& spectrumComment,
                    std::int16_t verticalScale);
// `values` is indexed like `wavelength` (slot 1 is the first point).
void DrawCurve(GraphicsPlane& graphics, const std::array<float, 1152>& wavelength,
               std::span<const float> values, std::int16_t pointCount,
               std::int16_t verticalScale);
void DrawAbsorptionTable(Console& console, const GraphLayout& layout,
                         const std::array<float, 801>& continuumRemoved,
                         const std::array<float, 1152>& wavelength,
                         const std::array<std::int16_t, 401>& absorptionIndex,
                         std::int16_t absorptionCount);

}  // namespace litvis
