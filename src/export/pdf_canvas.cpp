// The PDF canvas on cairo's PDF surface (picture/cairo_api.h loads cairo
// the first time a PDF is drawn).

#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include "export/figure.h"
#include "export/figure_canvas.h"
#include "picture/cairo_api.h"

namespace litvis {

namespace {

// Cairo's write callback: the closure is the canvas's bytes_, which grows by each piece of the PDF
// as cairo hands it over.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Drawing calls do not check for errors. Cairo keeps an error in the surface's status, and Finish
// reports it.
class PdfCanvas : public FigureCanvas {
 public:
  PdfCanvas(double width, double height, const std::string& title) : c_(LoadCairo()) {
    surface_ = c_.PdfSurfaceCreateForStream(Append, &bytes_, width, height);
    c_.PdfSurfaceSetMetadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    c_.PdfSurfaceSetMetadata(surface_, CAIRO_PDF_METADATA_CREATOR, "litvis");
    cr_ = c_.Create(surface_);
    // Polyline relies on the round cap: a line of zero length then shows as a dot as wide as the
    // pen, where cairo's default butt cap would draw nothing.
    c_.SetLineCap(cr_, CAIRO_LINE_CAP_ROUND);
    c_.SetLineJoin(cr_, CAIRO_LINE_JOIN_ROUND);
    c_.SelectFontFace(cr_, kFigureFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }

  ~PdfCanvas() override {
    // Finish sets both pointers to null, so this releases only what an abandoned drawing still
    // holds.
    if (cr_ != nullptr) c_.Destroy(cr_);
    if (surface_ != nullptr) c_.SurfaceDestroy(surface_);
  }

  void Line(PagePoint a, PagePoint b, const Pen& pen) override {
    Use(pen);
    c_.MoveTo(cr_, a.x, a.y);
    c_.LineTo(cr_, b.x, b.y);
    c_.Stroke(cr_);
  }

  void FilledRectangle(PagePoint corner, double w, double h, double grey) override {
    c_.Save(cr_);
    c_.SetSourceRgb(cr_, grey, grey, grey);
    c_.Rectangle(cr_, corner.x, corner.y, w, h);
    c_.Fill(cr_);
    c_.Restore(cr_);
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
    // Cairo's text calls need a terminated string, which a string_view does not promise.
    const std::string text(utf8);
    c_.Save(cr_);
    c_.SetSourceRgb(cr_, 0, 0, 0);
    c_.SetFontSize(cr_, size);
    // Moving the origin to the anchor point before turning lets the shift below run along the
    // baseline in both directions. The negative quarter turn makes the text read up the page.
    c_.Translate(cr_, at.x, at.y);
    if (direction == Direction::kUpward) c_.Rotate(cr_, -1.5707963267948966);
    cairo_text_extents_t extents;
    c_.TextExtents(cr_, text.c_str(), &extents);
    // Measured after the font size is set. Centred text that advances 60 points starts 30 before
    // the anchor.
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
    // Finishing writes the rest of the PDF through Append, so bytes_ is complete only after this.
    // The status is read before the surface is released, and surface_ is cleared before the throw
    // so that the destructor does not release it twice.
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
  // Sets the source and width before each stroke, since cairo keeps both from the previous one. A
  // pen's colour, when present, takes precedence over its grey.
  void Use(const Pen& pen) {
    if (pen.colour) {
      c_.SetSourceRgb(cr_, pen.colour->red, pen.colour->green, pen.colour->blue);
    } else {
      c_.SetSourceRgb(cr_, pen.grey, pen.grey, pen.grey);
    }
    c_.SetLineWidth(cr_, pen.width);
  }

  const CairoApi& c_;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace

std::unique_ptr<FigureCanvas> MakePdfCanvas(double width, double height, std::string title) {
  // The canvas is built in place on the heap and stays there, so the pointer to bytes_ that cairo
  // holds remains valid.
  return std::make_unique<PdfCanvas>(width, height, title);
}

}  // namespace litvis
