/*
 * Fills a table of function pointers from the cairo shared library at run time, so that drawing
 * code calls cairo through the table. Loading also looks up two optional clean-up functions, kept
 * in file-level pointers, and registers an exit handler that calls whichever of them were found.
 */
#include "picture/cairo_api.h"

#include <cstdlib>

#include "loader/shared_library.h"

namespace litvis {

namespace {

// cairo and fontconfig keep their font caches until told to let go; at the
// end of the run they are, so that no leak checker sees them as lost.
void (*resetCairo)() = nullptr;
void (*finishFontconfig)() = nullptr;

// The order matters: cairo's font caches hold fontconfig objects, so cairo lets go before
// fontconfig is shut down. The cairo reset also expects that no surface, context or pattern is
// still alive, so callers must have destroyed theirs before the program exits.
void ReleaseFontCaches() {
  if (resetCairo != nullptr) resetCairo();
  if (finishFontconfig != nullptr) finishFontconfig();
}

}  // namespace

const CairoApi& LoadCairo() {
  return LoadLibraryOnce<CairoApi>(
      "libcairo.so.2", "PDF documents", [](const SharedLibrary& so, CairoApi& c) {
        // The compiler cannot check a symbol's name against the member it fills, so a new pair
        // needs its signature compared with cairo's own declaration.
        so.Bind(c.PdfSurfaceCreateForStream, "cairo_pdf_surface_create_for_stream");
        so.Bind(c.PdfSurfaceSetMetadata, "cairo_pdf_surface_set_metadata");
        so.Bind(c.Create, "cairo_create");
        so.Bind(c.Destroy, "cairo_destroy");
        so.Bind(c.Status, "cairo_status");
        so.Bind(c.SurfaceDestroy, "cairo_surface_destroy");
        so.Bind(c.SurfaceFinish, "cairo_surface_finish");
        so.Bind(c.SurfaceStatus, "cairo_surface_status");
        so.Bind(c.StatusToString, "cairo_status_to_string");
        so.Bind(c.SetSourceRgb, "cairo_set_source_rgb");
        so.Bind(c.SetLineWidth, "cairo_set_line_width");
        so.Bind(c.SetLineCap, "cairo_set_line_cap");
        so.Bind(c.SetLineJoin, "cairo_set_line_join");
        so.Bind(c.MoveTo, "cairo_move_to");
        so.Bind(c.LineTo, "cairo_line_to");
        so.Bind(c.Rectangle, "cairo_rectangle");
        so.Bind(c.Stroke, "cairo_stroke");
        so.Bind(c.Fill, "cairo_fill");
        so.Bind(c.Save, "cairo_save");
        so.Bind(c.Restore, "cairo_restore");
        so.Bind(c.Translate, "cairo_translate");
        so.Bind(c.Rotate, "cairo_rotate");
        so.Bind(c.SelectFontFace, "cairo_select_font_face");
        so.Bind(c.SetFontSize, "cairo_set_font_size");
        so.Bind(c.TextExtents, "cairo_text_extents");
        so.Bind(c.ShowText, "cairo_show_text");
        so.Bind(c.PdfSurfaceSetSize, "cairo_pdf_surface_set_size");
        so.Bind(c.Scale, "cairo_scale");
        so.Bind(c.ShowPage, "cairo_show_page");
        // Rows of a buffer handed to cairo_image_surface_create_for_data must be spaced by the
        // stride this returns, and the buffer must outlive the surface.
        so.Bind(c.FormatStrideForWidth, "cairo_format_stride_for_width");
        so.Bind(c.ImageSurfaceCreateForData, "cairo_image_surface_create_for_data");
        so.Bind(c.PatternCreateForSurface, "cairo_pattern_create_for_surface");
        so.Bind(c.PatternSetFilter, "cairo_pattern_set_filter");
        so.Bind(c.PatternDestroy, "cairo_pattern_destroy");
        so.Bind(c.Mask, "cairo_mask");
        // Both are optional: a cairo without them still draws.
        so.BindOptional(resetCairo, "cairo_debug_reset_static_data");
        so.BindOptional(finishFontconfig, "FcFini");
        // atexit takes a plain function without arguments, which is why the two pointers live at
        // file level and not in the table.
        std::atexit(ReleaseFontCaches);
      });
}

}  // namespace litvis
