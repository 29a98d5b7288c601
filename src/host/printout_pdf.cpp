#include "host/printout_pdf.h"

#include <zlib.h>

#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace litvis {

namespace {

// A PDF being put together: objects numbered from 1 in the order written,
// and where each one starts, for the cross-reference table.
class PdfWriter {
 public:
  PdfWriter() { Append("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"); }

  void BeginObject(int number) {
    if (static_cast<std::size_t>(number) > offsets_.size()) offsets_.resize(number);
    offsets_[number - 1] = bytes_.size();
    Append(std::to_string(number) + " 0 obj\n");
  }
  void EndObject() { Append("endobj\n"); }
  void Append(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  void Append(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  void Stream(std::string_view dictionary, std::span<const std::uint8_t> data) {
    Append("<< " + std::string(dictionary) + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n");
    Append(data);
    Append("\nendstream\n");
  }

  std::vector<std::uint8_t> Finish(int root) {
    const std::size_t xref = bytes_.size();
    Append("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (std::size_t offset : offsets_) {
      char line[24];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      Append(line);
    }
    Append("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
           std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> offsets_;
};

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> packed(size);
  if (compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("the page picture cannot be compressed");
  }
  packed.resize(size);
  return packed;
}

// The page's dots one bit each, rows top first, 1 white as in DeviceGray.
std::vector<std::uint8_t> PackedPage(const PrintedPage& page, int width, int height) {
  const std::vector<PrintedPage> one{page};
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  std::vector<std::uint8_t> packed(stride * static_cast<std::size_t>(height), 0);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    RenderPrintoutRow(one, y, row);
    for (int x = 0; x < width; ++x) {
      if (row[static_cast<std::size_t>(x)] != GrayImage::kBlack) {
        packed[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }
  return packed;
}

std::string Points(int dots) {
  // Dots to points, exact to 1/1000 point.
  const long thousandths = static_cast<long>(dots) * 72000 / kPrintoutDotsPerInch;
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%03ld", thousandths / 1000, thousandths % 1000);
  return text;
}

}  // namespace

std::vector<std::uint8_t> PrintoutPdf(const std::vector<PrintedPage>& pages) {
  // Objects: 1 catalogue, 2 page tree, then for each page its page, its
  // content and its image.
  PdfWriter pdf;
  const int count = static_cast<int>(pages.size());
  std::string kids;
  for (int p = 0; p < count; ++p) kids += std::to_string(3 + 3 * p) + " 0 R ";

  pdf.BeginObject(1);
  pdf.Append("<< /Type /Catalog /Pages 2 0 R >>\n");
  pdf.EndObject();
  pdf.BeginObject(2);
  pdf.Append("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(count) + " >>\n");
  pdf.EndObject();

  for (int p = 0; p < count; ++p) {
    const PrintoutPictureSize size = MeasurePrintout({pages[p]});
    const std::string width = Points(size.width);
    const std::string height = Points(size.height);
    const int margin = kPrintoutPdfMargin;
    const long pageWidth = static_cast<long>(size.width) * 72000 / kPrintoutDotsPerInch;
    const long pageHeight = static_cast<long>(size.height) * 72000 / kPrintoutDotsPerInch;
    char mediaBox[96];
    std::snprintf(mediaBox, sizeof mediaBox, "[ 0 0 %ld.%03ld %ld.%03ld ]",
                  (pageWidth + 2000 * margin) / 1000, (pageWidth + 2000 * margin) % 1000,
                  (pageHeight + 2000 * margin) / 1000, (pageHeight + 2000 * margin) % 1000);
    const int pageObject = 3 + 3 * p;
    pdf.BeginObject(pageObject);
    pdf.Append("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(mediaBox) +
               " /Resources << /XObject << /Im0 " + std::to_string(pageObject + 2) +
               " 0 R >> >> /Contents " + std::to_string(pageObject + 1) + " 0 R >>\n");
    pdf.EndObject();

    // The picture's box: its corner one margin in from the top left.
    const std::string content = "q " + width + " 0 0 " + height + " " + std::to_string(margin) +
                                " " + std::to_string(margin) + " cm /Im0 Do Q\n";
    pdf.BeginObject(pageObject + 1);
    pdf.Stream("",
               std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    pdf.EndObject();

    pdf.BeginObject(pageObject + 2);
    pdf.Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(size.width) + " /Height " +
                   std::to_string(size.height) +
                   " /ColorSpace /DeviceGray /BitsPerComponent 1 /Interpolate false"
                   " /Filter /FlateDecode",
               Deflate(PackedPage(pages[p], size.width, size.height)));
    pdf.EndObject();
  }
  return pdf.Finish(1);
}

}  // namespace litvis
