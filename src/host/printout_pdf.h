#pragma once
// The printed page as a PDF document for today's printers: each page's dots
// as one black-and-white image at the old printer's dot pitch, so that it
// comes out the size the hardcopy had on its own paper.

#include <cstdint>
#include <vector>

#include "host/printout.h"

namespace litvis {

// The pitch of the bit-image dots: the hardcopy's line pitch ESC "T" "12"
// is 12/120 inch a band, and a band is 8 dots laid flush, so the pins are
// 1/80 inch apart; the columns are taken at the same pitch, which keeps the
// screen's picture in its proportions.
inline constexpr int kPrintoutDotsPerInch = 80;
// White paper round the picture on every side, in points (1/72 inch).
inline constexpr int kPrintoutPdfMargin = 36;

// One PDF page per printed page: the page as large as its picture at
// kPrintoutDotsPerInch plus the margin, the picture in its top left corner
// after the margin. A hardcopy (400 x 640 dots) is a 6 x 9 inch page.
std::vector<std::uint8_t> PrintoutPdf(const std::vector<PrintedPage>& pages);

}  // namespace litvis
