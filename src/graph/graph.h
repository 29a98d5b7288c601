#pragma once
// The spectrum graph: the screen set-up, text placement at world positions,
// the frame with axes and captions, the curves and the absorption table.
// Order of calls per graph: SetUpGraphScreen, DrawGraphFrame, DrawCurve
// (reflectance), DrawCurve (hull), DrawAbsorptionTable.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/console.h"

namespace litvis {

struct GraphLayout {
  float screenMaxX = 0;
  float screenMaxY = 0;
  float worldLeft = 0;
  float worldBottom = 0;
  float worldWidth = 0;
  float worldHeight = 0;
};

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
