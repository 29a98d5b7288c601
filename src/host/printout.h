#pragma once
// The printer's own reading of its byte stream: the dot-matrix command set a
// hardcopy uses, laid down as dots on a page, so that a spooled hardcopy can
// be looked at as a picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/png_image.h"

namespace litvis {

// The control bytes of the command set.
inline constexpr std::uint8_t kPrinterEsc = 0x1B;
inline constexpr std::uint8_t kPrinterCr = 0x0D;
inline constexpr std::uint8_t kPrinterLf = 0x0A;
inline constexpr std::uint8_t kPrinterFf = 0x0C;
// FF, then ESC "A": the bytes that end a hardcopy.
inline constexpr std::array<std::uint8_t, 3> kHardcopyEnd = {kPrinterFf, kPrinterEsc, 'A'};

constexpr bool IsDigitByte(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
// A byte as messages name it: 0x41 "A" when it prints, else 0x0C alone.
std::string PrinterByteName(std::uint8_t byte);

// The commands the decoder knows, and nothing else:
//   ESC "T" d d        line pitch (two decimal digits)
//   ESC "D"            set-up sequence, no effect on the dots
//   ESC "S" d d d d n  bit image: four decimal digits give n, the count of
//                      data bytes that follow; each byte is one print column
//                      of 8 dots
//   CR LF              ends the band: the next band goes under it
//   FF                 ends the page
//   ESC "A"            normal line pitch; after FF it ends the hardcopy
// Bands are laid flush one under the other, 8 dots each, in the order
// received from the top of the page, whatever the line pitch.
//
// Pin order: the least significant bit of a column byte drives the top pin
// and the most significant bit the bottom pin. A hardcopy sends the screen's
// column bytes, whose most significant bit is the leftmost dot of the strip,
// rightmost strip first; with this order the page shows the screen turned a
// quarter turn anticlockwise: its right edge at the top of the page, its top
// edge at the left margin, not mirrored. Screen dot (x, y) lands on page dot
// (y, 639 - x).

// What a page can be. A hardcopy's page is 400 dots wide and 640 high; the
// limits leave room for any stream a real program sends and keep a hostile
// one from asking for gigabytes. Beyond them the decoder stops with a
// PrintoutError naming the limit.
inline constexpr std::size_t kMaxPageWidth = 4000;   // dots, that is print columns
inline constexpr std::size_t kMaxPageHeight = 8000;  // dots: 1000 bands
inline constexpr std::size_t kMaxPages = 100;

// A byte the decoder cannot take, and the offset in the stream it is at.
class PrintoutError : public std::runtime_error {
 public:
  PrintoutError(std::size_t offset, const std::string& what);
  std::size_t Offset() const { return offset_; }

 private:
  std::size_t offset_;
};

// One printed page: its bands top first, each a row of print columns.
struct PrintedPage {
  std::vector<std::vector<std::uint8_t>> bands;
};

// Reads the stream a piece at a time, the pieces as they come.
class PrintoutDecoder {
 public:
  // Takes bytes from the front of `bytes` until they are used up or a
  // hardcopy ends (FF then ESC "A"), and returns how many it took. Throws
  // PrintoutError on a byte outside the command set, or on a page beyond
  // the limits above.
  std::size_t Feed(std::span<const std::uint8_t> bytes);
  // True when the last Feed stopped at the end of a hardcopy.
  bool HardcopyEnded() const { return hardcopyEnded_; }
  // The end of the stream: throws PrintoutError when it falls inside a
  // command; a page not yet ended by FF is kept when it has any band.
  void Finish();
  // The pages so far: ended pages, then the one being printed if it has bands.
  std::vector<PrintedPage> Pages() const;
  // The same, taken out of the decoder, which is left empty.
  std::vector<PrintedPage> TakePages();
  // Offset of the next byte in the whole stream.
  std::size_t Offset() const { return offset_; }

 private:
  enum class State { kCommand, kEscape, kPitch, kImageCount, kImageData, kLineEnd };

  void EndBand();
  void EndPage();
  // Throws when one more band would make the page or the stream too large.
  void CheckRoomForBand() const;

  State state_ = State::kCommand;
  std::size_t offset_ = 0;
  std::size_t commandStart_ = 0;  // where the command being read began
  int digitsRead_ = 0;
  std::size_t imageCount_ = 0;
  std::size_t imageLeft_ = 0;
  bool afterFormFeed_ = false;
  bool hardcopyEnded_ = false;
  std::vector<PrintedPage> pages_;
  PrintedPage page_;
  std::vector<std::uint8_t> band_;
  bool bandStarted_ = false;
};

// Finds the end of a hardcopy by its closing bytes alone, without reading
// the commands, even when the closing bytes are split between blocks: for a
// stream the decoder cannot read, or one passed on raw.
class HardcopyEndScanner {
 public:
  // Returns how many bytes from the front of `bytes` belong to this
  // hardcopy: up to and including its closing bytes, or all of them.
  std::size_t Scan(std::span<const std::uint8_t> bytes);
  // True when the last Scan stopped at the end of a hardcopy; the next Scan
  // starts on a new one.
  bool Ended() const { return matched_ == kHardcopyEnd.size(); }
  void Reset() { matched_ = 0; }

 private:
  std::size_t matched_ = 0;  // closing bytes seen so far
};

// The whole stream at once (Feed over all of it, then Finish).
std::vector<PrintedPage> DecodePrintout(std::span<const std::uint8_t> stream);

// A page as a picture, black dots on white: as wide as its widest band, 8
// dots a band high (an empty page is one white dot).
GrayImage RenderPage(const PrintedPage& page);
// All pages one under the other, each page break a grey rule 4 dots high.
GrayImage RenderPrintout(const std::vector<PrintedPage>& pages);

// The picture RenderPrintout makes, a row at a time, so that a large one
// never has to be held whole: its size, and whether it holds only black and
// white (one page) or the grey rules too.
struct PrintoutPictureSize {
  int width = 1;
  int height = 1;
  bool twoTone = true;
};
PrintoutPictureSize MeasurePrintout(const std::vector<PrintedPage>& pages);
// Fills `row` (MeasurePrintout's width greys) with row `y` of the picture.
void RenderPrintoutRow(const std::vector<PrintedPage>& pages, int y, std::span<std::uint8_t> row);
// Writes the picture of `pages` as PNG to the open file `fd`, a row at a
// time; `where` names the file in the RunTimeError a refusal raises.
void WritePrintoutPng(const std::vector<PrintedPage>& pages, int fd, const std::string& where);

}  // namespace litvis
