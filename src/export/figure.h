#pragma once
// The graph as a vector figure: the frame, the depth strip with a bar per
// band, the reflectance curve and the hull, ticks with labels centred on
// them, axis titles, the caption lines (with the sample name, which the
// screen does not show) and the band table, in the places the screen has
// them, drawn from the arrays rather than traced from the screen picture.
//
// One drawing routine draws on a canvas; the PDF canvas is cairo's PDF
// surface (cairo is loaded when the first PDF is asked for, so the viewer
// never pays for it), the SVG canvas writes SVG elements itself so that
// every caption, label and table cell is an SVG text element.

#include <string>

#include "export/entry_values.h"

namespace litvis {

enum class FigureFormat { kSvg, kPdf };

// The figure's bytes: A4 landscape, the SVG in the same aspect. Throws
// std::runtime_error when the PDF library cannot be loaded or fails.
std::string DrawFigure(const NumberedEntry& entry, const EntrySpectrum& spectrum,
                       FigureFormat format);

// The font family the figure asks fontconfig for: it holds kana and kanji.
inline constexpr const char* kFigureFontFamily = "IPAGothic";

}  // namespace litvis
