// The PDF canvas on cairo's PDF surface. Only cairo's headers are used at
// build time: the library and the many it pulls in are loaded the first
// time a PDF is drawn, so that the viewer and every other command start
// without them.

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include "export/figure.h"
#include "export/figure_canvas.h"
#include "loader/shared_library.h"

namespace litvis {

namespace {

struct Cairo {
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
};

// cairo and fontconfig keep their font caches until told to let go; at the
// end of the run they are, so that no leak checker sees them as lost.
void (*resetCairo)() = nullptr;
void (*finishFontconfig)() = nullptr;

void ReleaseFontCaches() {
  if (resetCairo != nullptr) resetCairo();
  if (finishFontconfig != nullptr) finishFontconfig();
}

const Cairo& LoadCairo() {
  return LoadLibraryOnce<Cairo>(
      "libcairo.so.2", "PDF figures", [](const SharedLibrary& so, Cairo& c) {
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
        // Both are optional: a cairo without them still draws.
        so.BindOptional(resetCairo, "cairo_debug_reset_static_data");
        so.BindOptional(finishFontconfig, "FcFini");
        std::atexit(ReleaseFontCaches);
      });
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

class PdfCanvas : public FigureCanvas {
 public:
  PdfCanvas(double width, double height, const std::string& title) : c_(LoadCairo()) {
    surface_ = c_.PdfSurfaceCreateForStream(Append, &bytes_, width, height);
    c_.PdfSurfaceSetMetadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    c_.PdfSurfaceSetMetadata(surface_, CAIRO_PDF_METADATA_CREATOR, "litvis");
    cr_ = c_.Create(surface_);
    c_.SetLineCap(cr_, CAIRO_LINE_CAP_ROUND);
    c_.SetLineJoin(cr_, CAIRO_LINE_JOIN_ROUND);
    c_.SelectFontFace(cr_, kFigureFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }

  ~PdfCanvas() override {
    if (cr_ != nullptr) c_.Destroy(cr_);
    if (surface_ != nullptr) c_.SurfaceDestroy(surface_);
  }

  void Line(PagePoint a, PagePoint b, const Pen& pen) override {
    Use(pen);
    c_.MoveTo(cr_, a.x, a.y);
    c_.LineTo(cr_, b.x, b.y);
    c_.Stroke(cr_);
  }

  void Rectangle(PagePoint corner, double w, double h, const Pen& pen) override {
    Use(pen);
    c_.Rectangle(cr_, corner.x, corner.y, w, h);
    c_.Stroke(cr_);
  }

  void Polyline(const std::vector<PagePoint>& points, const Pen& pen) override {
    if (points.empty()) return;
    Use(pen);
    c_.MoveTo(cr_, points[0].x, points[0].y);
    // A single point still shows, as the screen's single dot does.
    if (points.size() == 1) c_.LineTo(cr_, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) c_.LineTo(cr_, points[i].x, points[i].y);
    c_.Stroke(cr_);
  }

  void Text(PagePoint at, std::string_view utf8, double size, Anchor anchor,
            Direction direction) override {
    const std::string text(utf8);
    c_.Save(cr_);
    c_.SetSourceRgb(cr_, 0, 0, 0);
    c_.SetFontSize(cr_, size);
    c_.Translate(cr_, at.x, at.y);
    if (direction == Direction::kUpward) c_.Rotate(cr_, -1.5707963267948966);
    cairo_text_extents_t extents;
    c_.TextExtents(cr_, text.c_str(), &extents);
    const double shift = anchor == Anchor::kStart    ? 0
                         : anchor == Anchor::kMiddle ? extents.x_advance / 2
                                                     : extents.x_advance;
    c_.MoveTo(cr_, -shift, 0);
    c_.ShowText(cr_, text.c_str());
    c_.Restore(cr_);
  }

  std::string Finish() override {
    c_.Destroy(cr_);
    cr_ = nullptr;
    c_.SurfaceFinish(surface_);
    const cairo_status_t status = c_.SurfaceStatus(surface_);
    c_.SurfaceDestroy(surface_);
    surface_ = nullptr;
    if (status != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error(std::string("cairo: ") + c_.StatusToString(status));
    }
    return std::move(bytes_);
  }

 private:
  void Use(const Pen& pen) {
    if (pen.colour) {
      c_.SetSourceRgb(cr_, pen.colour->red, pen.colour->green, pen.colour->blue);
    } else {
      c_.SetSourceRgb(cr_, pen.grey, pen.grey, pen.grey);
    }
    c_.SetLineWidth(cr_, pen.width);
  }

  const Cairo& c_;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace

std::unique_ptr<FigureCanvas> MakePdfCanvas(double width, double height, std::string title) {
  return std::make_unique<PdfCanvas>(width, height, title);
}

}  // namespace litvis
