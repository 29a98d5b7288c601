#pragma once
// cairo's functions, for the PDF documents litvis writes (the vector figure
// of export, the printed page of a CUPS job). Only cairo's headers are used
// at build time: the library and the many it pulls in are loaded the first
// time a PDF is made, so that the viewer and every other command start
// without them.

#include <cairo-pdf.h>
#include <cairo.h>

#include "loader/shared_library.h"

namespace litvis {

#define LITVIS_CAIRO_FUNCTIONS(F)                                   \
  F(PdfSurfaceCreateForStream, cairo_pdf_surface_create_for_stream) \
  F(PdfSurfaceSetMetadata, cairo_pdf_surface_set_metadata)          \
  F(Create, cairo_create)                                           \
  F(Destroy, cairo_destroy)                                         \
  F(Status, cairo_status)                                           \
  F(SurfaceDestroy, cairo_surface_destroy)                          \
  F(SurfaceFinish, cairo_surface_finish)                            \
  F(SurfaceStatus, cairo_surface_status)                            \
  F(StatusToString, cairo_status_to_string)                         \
  F(SetSourceRgb, cairo_set_source_rgb)                             \
  F(SetLineWidth, cairo_set_line_width)                             \
  F(SetLineCap, cairo_set_line_cap)                                 \
  F(SetLineJoin, cairo_set_line_join)                               \
  F(MoveTo, cairo_move_to)                                          \
  F(LineTo, cairo_line_to)                                          \
  F(Rectangle, cairo_rectangle)                                     \
  F(Stroke, cairo_stroke)                                           \
  F(Fill, cairo_fill)                                               \
  F(Save, cairo_save)                                               \
  F(Restore, cairo_restore)                                         \
  F(Translate, cairo_translate)                                     \
  F(Rotate, cairo_rotate)                                           \
  F(SelectFontFace, cairo_select_font_face)                         \
  F(SetFontSize, cairo_set_font_size)                               \
  F(TextExtents, cairo_text_extents)                                \
  F(ShowText, cairo_show_text)                                      \
  F(PdfSurfaceSetSize, cairo_pdf_surface_set_size)                  \
  F(Scale, cairo_scale)                                             \
  F(ShowPage, cairo_show_page)                                      \
  F(FormatStrideForWidth, cairo_format_stride_for_width)            \
  F(ImageSurfaceCreateForData, cairo_image_surface_create_for_data) \
  F(PatternCreateForSurface, cairo_pattern_create_for_surface)      \
  F(PatternSetFilter, cairo_pattern_set_filter)                     \
  F(PatternDestroy, cairo_pattern_destroy)                          \
  F(Mask, cairo_mask)

struct CairoApi {
  static constexpr char kSoname[] = "libcairo.so.2";
  static constexpr char kPurpose[] = "PDF documents";
  LITVIS_LIBRARY_FUNCTIONS(LITVIS_CAIRO_FUNCTIONS)
  // Lets go of cairo's and fontconfig's font caches at the end of the run.
  void AfterBind(const SharedLibrary& library);
};

// The functions, loaded on the first call; throws LibraryError (naming the
// library or the missing function) when cairo cannot be had.
const CairoApi& LoadCairo();

}  // namespace litvis
