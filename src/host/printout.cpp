/*
 * Turns a printer byte stream into pages of dot columns, then draws those pages as greyscale rows
 * for an image in memory or a PNG. PrintoutDecoder is a state machine fed in blocks of any size:
 * image bytes collect in an open band, a line end moves the band to the open page, and a form feed
 * moves the page to the finished list. The drawing half works from those pages alone, measuring
 * the picture first and then filling it row by row. HardcopyEndScanner stands apart and matches
 * only the closing bytes.
 */
#include "host/printout.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace litvis {

namespace {

constexpr int kBandDots = 8;

}  // namespace

// A space (0x20) falls outside the quoted range, so it is shown by its hex value alone.
std::string PrinterByteName(std::uint8_t byte) {
  char text[24];
  if (byte >= 0x21 && byte <= 0x7E) {
    std::snprintf(text, sizeof text, "0x%02X \"%c\"", byte, byte);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", byte);
  }
  return text;
}

PrintoutError::PrintoutError(std::size_t offset, const std::string& what)
    : std::runtime_error("byte " + std::to_string(offset) + ": " + what), offset_(offset) {}

void PrintoutDecoder::CheckRoomForBand() const {
  // Tested before a band is added: 8000 / 8 gives 1000, so a page already holding 1000 bands
  // refuses another.
  if (page_.bands.size() >= kMaxPageHeight / kBandDots) {
    throw PrintoutError(commandStart_, "the page grows taller than " +
                                           std::to_string(kMaxPageHeight) +
                                           " dots, the most a page can be");
  }
  // A band begun now would belong to a page beyond the finished ones. Refusing it here keeps the
  // total at 100 even when TakePages later adds a page that no FF closed.
  if (pages_.size() >= kMaxPages) {
    throw PrintoutError(commandStart_, "the stream goes on past " + std::to_string(kMaxPages) +
                                           " pages, the most a printout can have");
  }
}

void PrintoutDecoder::EndBand() {
  // A band with image data passed the room check when its ESC "S" count was read. A bare CR LF has
  // not, and it still adds an empty band, which leaves 8 blank dot rows.
  if (!bandStarted_) CheckRoomForBand();
  page_.bands.push_back(std::move(band_));
  band_.clear();
  bandStarted_ = false;
}

void PrintoutDecoder::EndPage() {
  // A band not closed by CR LF is still printed when the page goes out.
  if (bandStarted_) EndBand();
  // An FF on a page without bands never reaches CheckRoomForBand, so a stream of bare form feeds
  // is stopped here, at the 101st.
  if (pages_.size() >= kMaxPages) {
    throw PrintoutError(commandStart_, "the stream goes on past " + std::to_string(kMaxPages) +
                                           " pages, the most a printout can have");
  }
  pages_.push_back(std::move(page_));
  page_ = PrintedPage{};
}

std::size_t PrintoutDecoder::Feed(std::span<const std::uint8_t> bytes) {
  hardcopyEnded_ = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t byte = bytes[i];
    // Bit-image data is taken in one piece: any byte value is a column.
    if (state_ == State::kImageData) {
      // The data may be split between blocks, so only what this block holds is taken and
      // imageLeft_ carries the rest over. imageLeft_ is above zero in this state, so each pass
      // moves forward.
      const std::size_t take = std::min(imageLeft_, bytes.size() - i);
      band_.insert(band_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
      i += take;
      offset_ += take;
      imageLeft_ -= take;
      if (imageLeft_ == 0) state_ = State::kCommand;
      continue;
    }
    // The form feed mark lasts for one byte unless ESC renews it below. FF ESC "A" therefore ends
    // the hardcopy, while FF ESC "D" ESC "A" does not. Being a member, the mark also survives a
    // block boundary between these bytes.
    const bool formFeedBefore = afterFormFeed_;
    afterFormFeed_ = false;
    switch (state_) {
      case State::kCommand:
        commandStart_ = offset_;
        if (byte == kPrinterEsc) {
          state_ = State::kEscape;
          afterFormFeed_ = formFeedBefore;  // FF ESC "A" ends a hardcopy
        } else if (byte == kPrinterCr) {
          state_ = State::kLineEnd;
        } else if (byte == kPrinterFf) {
          EndPage();
          afterFormFeed_ = true;
        } else if (byte == kPrinterLf) {
          throw PrintoutError(offset_, "line feed without a carriage return before it");
        } else {
          throw PrintoutError(offset_, PrinterByteName(byte) + " is not a printer command");
        }
        break;
      case State::kEscape:
        if (byte == 'T') {
          state_ = State::kPitch;
          digitsRead_ = 0;
        } else if (byte == 'D') {
          state_ = State::kCommand;
        } else if (byte == 'S') {
          state_ = State::kImageCount;
          digitsRead_ = 0;
          imageCount_ = 0;
        } else if (byte == 'A') {
          state_ = State::kCommand;
          if (formFeedBefore) {
            hardcopyEnded_ = true;
            // The early return skips the increments at the loop's foot, so the "A" is counted
            // here; otherwise the caller would feed it again as the first byte of the next
            // hardcopy.
            ++i;
            ++offset_;
            return i;
          }
        } else {
          throw PrintoutError(commandStart_, "ESC followed by " + PrinterByteName(byte) +
                                                 " is not a printer command");
        }
        break;
      case State::kPitch:
        if (!IsDigitByte(byte)) {
          throw PrintoutError(offset_,
                              "ESC \"T\" needs two digits, found " + PrinterByteName(byte));
        }
        if (++digitsRead_ == 2) state_ = State::kCommand;
        break;
      case State::kImageCount:
        if (!IsDigitByte(byte)) {
          throw PrintoutError(offset_,
                              "ESC \"S\" needs four digits, found " + PrinterByteName(byte));
        }
        // Digits arrive most significant first: "0400" goes 0, 4, 40, 400. Four digits cannot
        // exceed 9999, so the sum does not overflow.
        imageCount_ = imageCount_ * 10 + static_cast<std::size_t>(byte - '0');
        if (++digitsRead_ == 4) {
          if (!bandStarted_) CheckRoomForBand();
          // Several ESC "S" commands may extend one band, so the limit applies to their sum: 3000
          // columns held and 1001 announced is refused, before any of the new data is stored.
          if (band_.size() + imageCount_ > kMaxPageWidth) {
            throw PrintoutError(commandStart_, "the band grows wider than " +
                                                   std::to_string(kMaxPageWidth) +
                                                   " dots, the most a page can be");
          }
          bandStarted_ = true;
          imageLeft_ = imageCount_;
          // A count of 0000 has no data to wait for. Entering kImageData anyway would make Finish
          // report a cut stream if the command came last.
          state_ = imageLeft_ > 0 ? State::kImageData : State::kCommand;
        }
        break;
      case State::kLineEnd:
        if (byte != kPrinterLf) {
          throw PrintoutError(offset_, "carriage return followed by " + PrinterByteName(byte) +
                                           " instead of a line feed");
        }
        EndBand();
        state_ = State::kCommand;
        break;
      case State::kImageData:
        break;  // taken above
    }
    ++i;
    ++offset_;
  }
  return i;
}

// Only the state between commands is a valid end. With ESC "S" 0010 and four data bytes,
// imageLeft_ is 6 and the message reports 10 announced, 4 received.
void PrintoutDecoder::Finish() {
  switch (state_) {
    case State::kCommand:
      return;
    case State::kImageData:
      throw PrintoutError(commandStart_, "ESC \"S\" announces " + std::to_string(imageCount_) +
                                             " bit-image bytes, the stream ends after " +
                                             std::to_string(imageCount_ - imageLeft_));
    case State::kLineEnd:
      throw PrintoutError(commandStart_, "the stream ends after a carriage return");
    case State::kEscape:
    case State::kPitch:
    case State::kImageCount:
      throw PrintoutError(commandStart_, "the stream ends inside an ESC command");
  }
}

std::vector<PrintedPage> PrintoutDecoder::Pages() const {
  std::vector<PrintedPage> pages = pages_;
  // bandStarted_ is tested as well as the bands, because an open band is not yet in page_. Working
  // on a copy leaves the decoder able to go on with the same band.
  if (!page_.bands.empty() || bandStarted_) {
    PrintedPage last = page_;
    if (bandStarted_) last.bands.push_back(band_);
    pages.push_back(std::move(last));
  }
  return pages;
}

// The final reset also returns the stream offset to 0, so positions in later errors count from the
// next byte fed. After a complete hardcopy its FF has already closed the page, so no extra page is
// added.
std::vector<PrintedPage> PrintoutDecoder::TakePages() {
  std::vector<PrintedPage> pages = std::move(pages_);
  if (!page_.bands.empty() || bandStarted_) {
    if (bandStarted_) page_.bands.push_back(std::move(band_));
    pages.push_back(std::move(page_));
  }
  *this = PrintoutDecoder{};
  return pages;
}

std::size_t HardcopyEndScanner::Scan(std::span<const std::uint8_t> bytes) {
  // Bytes after an ended hardcopy belong to the next one.
  if (Ended()) Reset();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kHardcopyEnd[matched_]) {
      if (++matched_ == kHardcopyEnd.size()) return i + 1;
    } else {
      // The byte that breaks a match may itself begin a new one: in FF FF ESC "A" the second FF
      // keeps the count at 1. FF occurs only at the front of the sequence, so no longer partial
      // match can be lost.
      matched_ = bytes[i] == kHardcopyEnd[0] ? 1 : 0;
    }
  }
  return bytes.size();
}

// Feed stops after each hardcopy, so the loop resumes until the stream is used up, and the pages
// of several hardcopies gather in one list.
std::vector<PrintedPage> DecodePrintout(std::span<const std::uint8_t> stream) {
  PrintoutDecoder decoder;
  std::size_t done = 0;
  while (done < stream.size()) done += decoder.Feed(stream.subspan(done));
  decoder.Finish();
  return decoder.TakePages();
}

namespace {

constexpr int kRuleDots = 4;
constexpr std::uint8_t kRuleGrey = 160;

int PageWidth(const PrintedPage& page) {
  std::size_t width = 0;
  for (const auto& band : page.bands) width = std::max(width, band.size());
  // A page of bare line ends has bands but no columns; the minimum of 1 avoids a zero width, which
  // PNG does not allow.
  return std::max(static_cast<int>(width), 1);
}

// Paper with nothing on it is still a page: one white dot high.
int PageHeight(const PrintedPage& page) {
  return std::max(static_cast<int>(page.bands.size()) * kBandDots, 1);
}

// Row `y` of one page, laid into `row` (already white).
void PageRow(const PrintedPage& page, int y, std::span<std::uint8_t> row) {
  // Row 19 is band 2, pin 3. An empty page still has one row but no band behind it, hence the
  // return below.
  const auto b = static_cast<std::size_t>(y / kBandDots);
  if (b >= page.bands.size()) return;
  const int pin = y % kBandDots;
  const auto& band = page.bands[b];
  // Bands may differ in width, and a row may be wider than this page when another page is wider;
  // columns past the band's end stay white.
  const std::size_t columns = std::min(band.size(), row.size());
  for (std::size_t column = 0; column < columns; ++column) {
    // Pin 0 (top) is driven by the least significant bit.
    if ((band[column] >> pin) & 1u) row[column] = GrayImage::kBlack;
  }
}

}  // namespace

GrayImage RenderPage(const PrintedPage& page) {
  const int width = PageWidth(page);
  const int height = PageHeight(page);
  GrayImage image(width, height);
  for (int y = 0; y < height; ++y) {
    PageRow(page, y,
            std::span(image.pixels)
                .subspan(static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width)));
  }
  return image;
}

PrintoutPictureSize MeasurePrintout(const std::vector<PrintedPage>& pages) {
  PrintoutPictureSize size;
  if (pages.empty()) return size;
  // The default height of 1 serves the empty list only and would add a row to the sum.
  size.height = 0;
  for (const auto& page : pages) {
    size.width = std::max(size.width, PageWidth(page));
    size.height += PageHeight(page);
  }
  // Rules stand only between pages: two pages of 640 rows give 640 + 640 + 4 = 1284.
  size.height += kRuleDots * static_cast<int>(pages.size() - 1);
  size.twoTone = pages.size() == 1;
  return size;
}

// Walks down the pages with `top` as the first row of the current part. For two 640-row pages,
// rows 640 to 643 are the rule and row 644 is row 0 of the second page. The order and heights must
// agree with MeasurePrintout.
void RenderPrintoutRow(const std::vector<PrintedPage>& pages, int y, std::span<std::uint8_t> row) {
  std::fill(row.begin(), row.end(), GrayImage::kWhite);
  int top = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) {
      if (y < top + kRuleDots) {
        std::fill(row.begin(), row.end(), kRuleGrey);
        return;
      }
      top += kRuleDots;
    }
    const int height = PageHeight(pages[p]);
    if (y < top + height) {
      PageRow(pages[p], y - top, row);
      return;
    }
    top += height;
  }
}

GrayImage RenderPrintout(const std::vector<PrintedPage>& pages) {
  const PrintoutPictureSize size = MeasurePrintout(pages);
  GrayImage image(size.width, size.height);
  for (int y = 0; y < size.height; ++y) {
    RenderPrintoutRow(pages, y,
                      std::span(image.pixels)
                          .subspan(static_cast<std::size_t>(y) * size.width,
                                   static_cast<std::size_t>(size.width)));
  }
  return image;
}

// Uses the same measuring and row drawing as RenderPrintout, so both give the same picture.
void WritePrintoutPng(const std::vector<PrintedPage>& pages, int fd, const std::string& where) {
  const PrintoutPictureSize size = MeasurePrintout(pages);
  WritePngRows(fd, where, size.width, size.height, size.twoTone,
               [&pages](int y, std::span<std::uint8_t> row) { RenderPrintoutRow(pages, y, row); });
}

}  // namespace litvis
