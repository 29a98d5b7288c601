/*
 * Turns a grey picture into one string of terminal bytes that draws it enlarged by a whole factor.
 * EncodePicture chooses the encoder: sixel text is built straight from the pixels in bands of six
 * rows, while the other two protocols carry a one-bit PNG as base64 inside escape sequences. Both
 * ways split grey at the same threshold, so a dot comes out alike in each. Nothing is kept between
 * calls, and `scale` must be at least 1 because source rows are found by dividing by it.
 */
#include "frontends/terminal_picture.h"

#include <algorithm>
#include <array>
#include <vector>

namespace litvis {

namespace {

constexpr std::uint8_t kLitFrom = 128;

// Appends `count` copies of one sixel character, as a repeat where that is
// shorter.
void AppendRun(std::string& out, char sixel, int count) {
  // A repeat of up to nine takes three bytes, so a run of three gains nothing, while four copies
  // of '~' shrink to "!4~".
  if (count >= 4) {
    out += '!';
    out += std::to_string(count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

// One colour of one band: each source column's six-dot mask, every column
// repeated `scale` times, trailing empty columns left out (they draw nothing).
void AppendBandColour(std::string& out, const std::vector<std::uint8_t>& masks, int scale) {
  // A colour absent from the whole band leaves `end` at 0, and nothing is written.
  std::size_t end = masks.size();
  while (end > 0 && masks[end - 1] == 0) --end;
  std::size_t i = 0;
  while (i < end) {
    std::size_t j = i + 1;
    while (j < end && masks[j] == masks[i]) ++j;
    // A mask of 0 to 63 plus 63 gives the printable range '?' to '~'. Scaling only lengthens the
    // run: five equal columns at scale 2 become one repeat of ten.
    AppendRun(out, static_cast<char>(63 + masks[i]), static_cast<int>(j - i) * scale);
    i = j;
  }
}

// The picture, scaled, as a one-bit grey PNG, encoded as fast as libpng
// goes: a terminal is sent a new picture at every change of the screen and
// the file is thrown away at once. A dot is white when it is lit. Each
// source row is packed once and repeated `scale` times.
std::vector<std::uint8_t> ScaledBitmapPng(const GrayImage& image, int scale) {
  return EncodeBitmapPngRows(image.width * scale, image.height * scale, PngEffort::kFastest,
                             [&](int y, std::span<std::uint8_t> bits) {
                               // This relies on rows coming in order and on `bits` still holding
                               // the previous one. At scale 2, row 1 keeps what row 0 packed.
                               if (y % scale != 0) return;  // the row above, again
                               // The loop below only sets bits, so dots left from the previous
                               // source row must go first.
                               std::fill(bits.begin(), bits.end(), 0);
                               const std::uint8_t* from =
                                   image.pixels.data() + static_cast<std::size_t>(y / scale) *
                                                             static_cast<std::size_t>(image.width);
                               std::size_t bit = 0;
                               for (int x = 0; x < image.width; ++x) {
                                 if (from[x] < kLitFrom) {
                                   bit += static_cast<std::size_t>(scale);
                                   continue;
                                 }
                                 for (int k = 0; k < scale; ++k, ++bit) {
                                   // The leftmost dot is the highest bit: dot 10 lands in byte 1
                                   // as 0x20.
                                   bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
                                 }
                               }
                             });
}

std::string EncodePngBase64(const GrayImage& image, int scale) {
  const std::vector<std::uint8_t> png = ScaledBitmapPng(image, scale);
  return Base64(png.data(), png.size());
}

}  // namespace

std::string Base64(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes yields four digits, so 4 bytes need 8.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes remain. The missing ones count as zero and '=' fills the group up to four:
  // "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < size) {
    const unsigned v = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

GrayImage ScaleImage(const GrayImage& image, int scale) {
  GrayImage scaled(image.width * scale, image.height * scale, GrayImage::kBlack);
  for (int y = 0; y < scaled.height; ++y) {
    const std::uint8_t* from = image.pixels.data() + static_cast<std::size_t>(y / scale) *
                                                         static_cast<std::size_t>(image.width);
    std::uint8_t* to =
        scaled.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(scaled.width);
    for (int x = 0; x < image.width; ++x) {
      std::fill_n(to + static_cast<std::ptrdiff_t>(x) * scale, scale, from[x]);
    }
  }
  return scaled;
}

std::string EncodeSixel(const GrayImage& image, int scale) {
  const int width = image.width * scale;
  const int height = image.height * scale;
  std::string out;
  out.reserve(64 * 1024);
  // Aspect 1:1 (P1 0 with the raster attributes), every dot painted by one
  // of the two registers, so nothing of what lay beneath shows through.
  out += "\x1bP0;1;0q\"1;1;";
  out += std::to_string(width);
  out += ';';
  out += std::to_string(height);
  // The 2 means RGB in percent, so register 0 is black and register 1 full white.
  out += "#0;2;0;0;0#1;2;100;100;100";

  const auto columns = static_cast<std::size_t>(image.width);
  std::vector<std::uint8_t> white(columns);
  std::vector<std::uint8_t> black(columns);
  for (int top = 0; top < height; top += 6) {
    std::fill(white.begin(), white.end(), 0);
    std::fill(black.begin(), black.end(), 0);
    // The last band may be short: at height 400 it starts at row 396 and has four rows. Its two
    // spare bits stay clear in both masks, so neither colour paints below the picture.
    for (int bit = 0; bit < 6 && top + bit < height; ++bit) {
      // Bands are cut from the enlarged rows, so they need not line up with source rows. At scale
      // 4 the first band takes row 0 four times and row 1 twice; the next band begins with the
      // rest of row 1.
      const std::uint8_t* row =
          image.pixels.data() + static_cast<std::size_t>((top + bit) / scale) * columns;
      const auto mask = static_cast<std::uint8_t>(1u << bit);
      for (std::size_t x = 0; x < columns; ++x) {
        if (row[x] >= kLitFrom) {
          white[x] |= mask;
        } else {
          black[x] |= mask;
        }
      }
    }
    // '-' moves down to the next band, and is written only between bands so that none follows the
    // last.
    if (top > 0) out += '-';
    const bool anyBlack = std::any_of(black.begin(), black.end(), [](auto m) { return m != 0; });
    const bool anyWhite = std::any_of(white.begin(), white.end(), [](auto m) { return m != 0; });
    if (anyBlack) {
      out += "#0";
      AppendBandColour(out, black, scale);
    }
    if (anyWhite) {
      // '$' goes back to the left edge of the same band, so white fills the dots black left open.
      // Without black the position is already there.
      if (anyBlack) out += '$';
      out += "#1";
      AppendBandColour(out, white, scale);
    }
  }
  out += "\x1b\\";
  return out;
}

std::string EncodeKitty(const GrayImage& image, int scale, int imageId) {
  const std::string data = EncodePngBase64(image, scale);
  constexpr std::size_t kChunk = 4096;
  std::string out;
  out.reserve(data.size() + data.size() / kChunk * 16 + 64);
  // The test for 0 lets empty data still produce one complete command. Since 4096 is a multiple of
  // four, no base64 group is split between chunks.
  for (std::size_t at = 0; at < data.size() || at == 0; at += kChunk) {
    // Data of exactly 8192 digits makes two chunks, the second already marked as last.
    const bool more = at + kChunk < data.size();
    out += "\x1b_G";
    // Only the first chunk carries the picture's settings; later ones continue it with the `m`
    // flag alone.
    if (at == 0) {
      out += "a=T,f=100,t=d,q=2,C=1,i=";
      out += std::to_string(imageId);
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    out.append(data, at, kChunk);
    out += "\x1b\\";
    if (data.empty()) break;
  }
  return out;
}

std::string KittyDelete(int imageId) {
  return "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(imageId) + "\x1b\\";
}

std::string EncodeIterm2(const GrayImage& image, int scale) {
  const std::vector<std::uint8_t> png = ScaledBitmapPng(image, scale);
  // `size` counts the PNG bytes before base64. The "px" units matter, as a bare number would mean
  // character cells.
  std::string out = "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) +
                    ";width=" + std::to_string(image.width * scale) +
                    "px;height=" + std::to_string(image.height * scale) +
                    "px;preserveAspectRatio=0;doNotMoveCursor=1:";
  out += Base64(png.data(), png.size());
  out += '\a';
  return out;
}

// Kitty pictures go out under the fixed id 1, so KittyDelete(1) removes what this placed.
std::string EncodePicture(PictureProtocol protocol, const GrayImage& image, int scale) {
  switch (protocol) {
    case PictureProtocol::kSixel:
      return EncodeSixel(image, scale);
    case PictureProtocol::kKitty:
      return EncodeKitty(image, scale, 1);
    case PictureProtocol::kIterm2:
      return EncodeIterm2(image, scale);
    case PictureProtocol::kBraille:
      break;
  }
  return {};
}

}  // namespace litvis
