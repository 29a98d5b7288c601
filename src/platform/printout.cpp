/*
 * Decodes a printer byte stream into pages of bit-image bands and draws those pages as gray
 * pictures. Feed is a state machine whose state outlives the call, so a command or image may be
 * split between blocks at any byte. Finished bands gather in the open page and finished pages in a
 * list, which Pages copies out together with whatever is still open. Rendering works only on that
 * copy and stacks the pages into one picture.
 */
#include "platform/printout.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace litvis {

namespace {

// Each image byte is one column of eight dots, so this is both the bit count of a column and the
// height of a band.
constexpr int kBandDots = 8;

}  // namespace

// The character is shown only for visible ASCII: 0x41 gives 0x41 "A", while a blank gives just
// 0x20.
std::string PrinterByteName(std::uint8_t byte) {
  char text[24];
  if (byte >= 0x21 && byte <= 0x7E) {
    std::snprintf(text, sizeof text, "0x%02X \"%c\"", byte, byte);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", byte);
  }
  return text;
}

// The offset counts from the first byte the decoder was ever fed, not from the start of the
// current block.
PrintoutError::PrintoutError(std::size_t offset, const std::string& what)
    : std::runtime_error("byte " + std::to_string(offset) + ": " + what), offset_(offset) {}

// The clear is needed because a moved-from vector has no guaranteed content. A band without
// columns is kept and still takes up its height on the page.
void PrintoutDecoder::EndBand() {
  page_.bands.push_back(std::move(band_));
  band_.clear();
  bandStarted_ = false;
}

void PrintoutDecoder::EndPage() {
  // A band not closed by CR LF is still printed when the page goes out.
  if (bandStarted_) EndBand();
  pages_.push_back(std::move(page_));
  page_ = PrintedPage{};
}

// Returns how many bytes were taken, which is fewer than given when a hardcopy ends inside the
// block; the caller must feed the rest again. The end flag describes this call alone.
std::size_t PrintoutDecoder::Feed(std::span<const std::uint8_t> bytes) {
  hardcopyEnded_ = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t byte = bytes[i];
    // Bit-image data is taken in one piece: any byte value is a column.
    if (state_ == State::kImageData) {
      // A block may hold only part of the image: with 480 columns announced and 100 bytes present,
      // 380 stay due for the next call.
      const std::size_t take = std::min(imageLeft_, bytes.size() - i);
      band_.insert(band_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
      i += take;
      offset_ += take;
      imageLeft_ -= take;
      if (imageLeft_ == 0) state_ = State::kCommand;
      continue;
    }
    // The form feed mark lasts for one byte unless the ESC case renews it, so FF and ESC "A" must
    // be directly adjacent to end a hardcopy.
    const bool formFeedBefore = afterFormFeed_;
    afterFormFeed_ = false;
    switch (state_) {
      case State::kCommand:
        // Remembered so that an error found later in a command can point at its first byte.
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
          // Without a form feed just before it, ESC "A" is accepted and has no effect. With one,
          // the early return bypasses the step at the loop's end, so both counters advance here.
          if (formFeedBefore) {
            hardcopyEnded_ = true;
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
        // The digits "0480" build up as 0, 4, 48, 480; four digits keep the count at 9999 or less.
        imageCount_ = imageCount_ * 10 + static_cast<std::size_t>(byte - '0');
        if (++digitsRead_ == 4) {
          // Set even for a count of zero, so that an empty band is still printed. Further ESC "S"
          // commands before the line end append to the same band.
          bandStarted_ = true;
          imageLeft_ = imageCount_;
          state_ = imageLeft_ > 0 ? State::kImageData : State::kCommand;
        }
        break;
      case State::kLineEnd:
        if (byte != kPrinterLf) {
          throw PrintoutError(offset_, "carriage return followed by " + PrinterByteName(byte) +
                                           " instead of a line feed");
        }
        // CR LF with no image before it adds an empty band, which moves the paper down by eight
        // dots.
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

// Accepts the stream only if it stops between commands; an open band or page is no error. Call it
// after the last block.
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

// Leaves the decoder unchanged, so it can be called in the middle of a stream; the open band is
// added to a copy of the open page.
std::vector<PrintedPage> PrintoutDecoder::Pages() const {
  std::vector<PrintedPage> pages = pages_;
  if (!page_.bands.empty() || bandStarted_) {
    PrintedPage last = page_;
    if (bandStarted_) last.bands.push_back(band_);
    pages.push_back(std::move(last));
  }
  return pages;
}

std::vector<PrintedPage> DecodePrintout(std::span<const std::uint8_t> stream) {
  PrintoutDecoder decoder;
  std::size_t done = 0;
  while (done < stream.size()) done += decoder.Feed(stream.subspan(done));
  // Feeding went on past each hardcopy end, so several hardcopies in one stream yield a single
  // list of pages.
  decoder.Finish();
  return decoder.Pages();
}

// The widest band sets the width, and shorter bands leave the rest of their rows unprinted.
GrayImage RenderPage(const PrintedPage& page) {
  std::size_t width = 0;
  for (const auto& band : page.bands) width = std::max(width, band.size());
  // Paper with nothing on it is still a page: one white dot.
  const int height = static_cast<int>(page.bands.size()) * kBandDots;
  GrayImage image(std::max(static_cast<int>(width), 1), std::max(height, 1));
  for (std::size_t b = 0; b < page.bands.size(); ++b) {
    const auto& band = page.bands[b];
    for (std::size_t column = 0; column < band.size(); ++column) {
      for (int pin = 0; pin < kBandDots; ++pin) {
        // Pin 0 (top) is driven by the least significant bit.
        if ((band[column] >> pin) & 1u) {
          // In band 2, a column byte of 0x81 blackens rows 16 and 23.
          image.Set(static_cast<int>(column), static_cast<int>(b) * kBandDots + pin,
                    GrayImage::kBlack);
        }
      }
    }
  }
  return image;
}

// Pages go from top to bottom with a gray rule between them. Heights of 80 and 40 give 80 + 4 + 40
// = 124 rows, and the second page starts at row 84.
GrayImage RenderPrintout(const std::vector<PrintedPage>& pages) {
  constexpr int kRule = 4;
  constexpr std::uint8_t kRuleGrey = 160;
  std::vector<GrayImage> pictures;
  int width = 1;
  int height = 0;
  for (const auto& page : pages) {
    pictures.push_back(RenderPage(page));
    width = std::max(width, pictures.back().width);
    height += pictures.back().height;
  }
  // Must come before the rule height is computed, because size() - 1 would wrap around for an
  // empty list.
  if (pictures.empty()) return GrayImage(1, 1);
  height += kRule * static_cast<int>(pictures.size() - 1);
  if (pictures.size() == 1 && pictures.front().width == width) return pictures.front();
  GrayImage image(width, height);
  int top = 0;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    if (p > 0) {
      for (int y = top; y < top + kRule; ++y)
        for (int x = 0; x < width; ++x) image.Set(x, y, kRuleGrey);
      top += kRule;
    }
    const GrayImage& picture = pictures[p];
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) image.Set(x, top + y, picture.At(x, y));
    top += picture.height;
  }
  return image;
}

}  // namespace litvis
