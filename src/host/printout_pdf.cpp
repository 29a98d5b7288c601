/*
 * Draws printed pages into a PDF held in memory. PrintoutPdf measures each page, has InkMask turn
 * its dots into a one-bit mask, and lets cairo paint black through that mask on a PDF page of its
 * own. Cairo hands the document's bytes to Append, which collects them in the vector that is
 * returned; they are complete only once the surface is finished. Document owns the surface and the
 * context and turns cairo's error state into exceptions.
 */
#include "host/printout_pdf.h"

#include <stdexcept>
#include <string>

#include "picture/cairo_api.h"
#include "picture/png_image.h"

namespace litvis {

namespace {

// Cairo may call this many times for one document, so each block goes on the end of the vector
// passed as `closure`.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A page's black dots as cairo's one-bit alpha, 1 where ink goes. cairo
// packs A1 pixels in 32-bit words in the machine's own order: on a little-
// endian machine the first pixel is a byte's lowest bit.
std::vector<std::uint8_t> InkMask(const PrintedPage& page, int width, int height, int stride) {
  const std::vector<PrintedPage> one{page};
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height),
                                 0);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  const bool littleEndian = [] {
    const std::uint32_t probe = 1;
    return *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
  }();
  for (int y = 0; y < height; ++y) {
    RenderPrintoutRow(one, y, row);
    std::uint8_t* out = mask.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < width; ++x) {
      if (row[static_cast<std::size_t>(x)] != GrayImage::kBlack) continue;
      if (littleEndian) {
        // Dot 10 sets bit 2 of byte 1.
        out[x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
      } else {
        // The word's first pixel is its highest bit: the fourth byte's top.
        const int word = x / 32, bit = x % 32;
        out[word * 4 + 3 - bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
      }
    }
  }
  return mask;
}

// Everything cairo gives back, freed on every way out.
struct Document {
  const CairoApi& c;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~Document() {
    if (cr != nullptr) c.Destroy(cr);
    if (surface != nullptr) c.SurfaceDestroy(surface);
  }
  // Cairo's errors stick to the object, so one call after a run of drawing calls catches a failure
  // in any of them. Once the context is gone only the surface is asked.
  void Check() const {
    if (cr != nullptr && c.Status(cr) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(std::string("the page cannot be drawn: ") +
                               c.StatusToString(c.Status(cr)));
    if (c.SurfaceStatus(surface) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(std::string("the page cannot be drawn: ") +
                               c.StatusToString(c.SurfaceStatus(surface)));
  }
};

}  // namespace

std::vector<std::uint8_t> PrintoutPdf(const std::vector<PrintedPage>& pages) {
  if (pages.empty()) throw std::runtime_error("the hardcopy holds no page");
  const CairoApi& c = LoadCairo();
  std::vector<std::uint8_t> bytes;
  constexpr double kPointsPerDot = 72.0 / kPrintoutDotsPerInch;
  constexpr double kMargin = kPrintoutPdfMargin;
  const auto pageSize = [&](const PrintedPage& page) {
    const PrintoutPictureSize size = MeasurePrintout({page});
    return std::pair(size.width * kPointsPerDot + 2 * kMargin,
                     size.height * kPointsPerDot + 2 * kMargin);
  };
  {
    // `bytes` is declared outside this block, so Append still has its vector when the surface is
    // destroyed, even after a throw.
    Document doc{c};
    const auto [firstWidth, firstHeight] = pageSize(pages.front());
    doc.surface = c.PdfSurfaceCreateForStream(Append, &bytes, firstWidth, firstHeight);
    c.PdfSurfaceSetMetadata(doc.surface, CAIRO_PDF_METADATA_CREATOR, "litvis");
    doc.cr = c.Create(doc.surface);
    doc.Check();
    for (const PrintedPage& page : pages) {
      const PrintoutPictureSize size = MeasurePrintout({page});
      const auto [width, height] = pageSize(page);
      c.PdfSurfaceSetSize(doc.surface, width, height);
      // Cairo pads rows to whole 32-bit words: 400 dots are 50 bytes and give a stride of 52.
      const int stride = c.FormatStrideForWidth(CAIRO_FORMAT_A1, size.width);
      std::vector<std::uint8_t> mask = InkMask(page, size.width, size.height, stride);
      // The image uses the mask's memory rather than a copy, so `mask` must outlive `ink`.
      cairo_surface_t* ink = c.ImageSurfaceCreateForData(mask.data(), CAIRO_FORMAT_A1, size.width,
                                                         size.height, stride);
      cairo_pattern_t* pattern = c.PatternCreateForSurface(ink);
      // Each printer dot a square of ink, never smoothed into its neighbours.
      c.PatternSetFilter(pattern, CAIRO_FILTER_NEAREST);
      c.Save(doc.cr);
      // Moving before scaling keeps the margin in points; the other way round 36 would shrink to
      // 32.4 at 0.9 points a dot.
      c.Translate(doc.cr, kMargin, kMargin);
      c.Scale(doc.cr, kPointsPerDot, kPointsPerDot);
      c.SetSourceRgb(doc.cr, 0, 0, 0);
      c.Mask(doc.cr, pattern);
      c.Restore(doc.cr);
      c.ShowPage(doc.cr);
      c.PatternDestroy(pattern);
      c.SurfaceDestroy(ink);
      // Checked after pattern and image are released, since a throw before that would leak them.
      doc.Check();
    }
    c.Destroy(doc.cr);
    doc.cr = nullptr;
    // Finishing writes the rest of the document through Append, so the status is checked once more
    // afterwards.
    c.SurfaceFinish(doc.surface);
    doc.Check();
  }
  return bytes;
}

}  // namespace litvis
