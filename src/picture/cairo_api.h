#pragma once
// cairo's functions, for the PDF documents litvis writes (the vector figure
// of export, the printed page of a CUPS job). Only cairo's headers are used
// at build time: the library and the many it pulls in are loaded the first
// time a PDF is made, so that the viewer and every other command start
// without them.

#include <cairo-pdf.h>
#include <cairo.h>

namespace litvis {

struct CairoApi {
  decltype(&cairo_pdf_surface_create_for_stream) PdfSurfaceCreateForStream = nullptr;
  decltype(&cairo_pdf_surface_set_metadata) PdfSurfaceSetMetadata = nullptr;
  decltype(&cairo_create) Create = nullptr;
  decltype(&cairo_destroy) Destroy = nullptr;
  decltype(&cairo_status) Status = nullptr;
  decltype(&cairo_surface_destroy) SurfaceDestroy = nullptr;
  decltype(&cairo_surface_finish) SurfaceFinish = nullptr;
  decltype(&cairo_surface_status) SurfaceStatus = nullptr;
  decltype(&cairo_status_to_string) StatusToString = nullptr;
  decltype(&cairo_set_source_rgb) SetSourceRgb = nullptr;
  decltype(&cairo_set_line_width) SetLineWidth = nullptr;
  decltype(&cairo_set_line_cap) SetLineCap = nullptr;
  decltype(&cairo_set_line_join) SetLineJoin = nullptr;
  decltype(&cairo_move_to) MoveTo = nullptr;
  decltype(&cairo_line_to) LineTo = nullptr;
  decltype(&cairo_rectangle) Rectangle = nullptr;
  decltype(&cairo_stroke) Stroke = nullptr;
  decltype(&cairo_fill) Fill = nullptr;
  decltype(&cairo_save) Save = nullptr;
  decltype(&cairo_restore) Restore = nullptr;
  decltype(&cairo_translate) Translate = nullptr;
  decltype(&cairo_rotate) Rotate = nullptr;
  decltype(&cairo_select_font_face) SelectFontFace = nullptr;
  decltype(&cairo_set_font_size) SetFontSize = nullptr;
  decltype(&cairo_text_extents) TextExtents = nullptr;
  decltype(&cairo_show_text) ShowText = nullptr;
  decltype(&cairo_pdf_surface_set_size) PdfSurfaceSetSize = nullptr;
  decltype(&cairo_scale) Scale = nullptr;
  decltype(&cairo_show_page) ShowPage = nullptr;
  decltype(&cairo_format_stride_for_width) FormatStrideForWidth = nullptr;
  decltype(&cairo_image_surface_create_for_data) ImageSurfaceCreateForData = nullptr;
  decltype(&cairo_pattern_create_for_surface) PatternCreateForSurface = nullptr;
  decltype(&cairo_pattern_set_filter) PatternSetFilter = nullptr;
  decltype(&cairo_pattern_destroy) PatternDestroy = nullptr;
  decltype(&cairo_mask) Mask = nullptr;
};

// The functions, loaded on the first call; throws LibraryError (naming the
// library or the missing function) when cairo cannot be had.
const CairoApi& LoadCairo();

}  // namespace litvis
