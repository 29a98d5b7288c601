// The printout decoder and the page renderer over arbitrary bytes: the
// decoder names what it cannot read, and whatever it accepts is laid down as
// a picture, row by row as print-preview writes it, without a crash, a read
// out of bounds or a hang.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/printout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<litvis::PrintedPage> pages;
  try {
    pages = litvis::DecodePrintout({data, size});
  } catch (const litvis::PrintoutError&) {
    return 0;
  }
  const litvis::PrintoutPictureSize picture = litvis::MeasurePrintout(pages);
  if (picture.width < 1 || picture.height < 1 ||
      static_cast<std::size_t>(picture.width) > litvis::kMaxPageWidth ||
      static_cast<std::size_t>(picture.height) > litvis::kMaxPages * (litvis::kMaxPageHeight + 4)) {
    std::abort();
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width));
  for (int y = 0; y < picture.height; ++y) {
    litvis::RenderPrintoutRow(pages, y, row);
    // One page is black on white only; the grey rules come with a second.
    if (picture.twoTone && std::any_of(row.begin(), row.end(), [](std::uint8_t g) {
          return g != litvis::GrayImage::kBlack && g != litvis::GrayImage::kWhite;
        })) {
      std::abort();
    }
  }
  return 0;
}
