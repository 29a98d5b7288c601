#pragma once
// Grey pictures and PNG files: the one place that talks to libpng. The
// printout picture and the screen picture both come through here.
//
// Failures throw RunTimeError(ErrorKind::kDeviceIoError, path): a picture
// that cannot be written is a device fault of this platform, reported like
// every other run-time error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace litvis {

// A grey picture, one byte a pixel, rows top first, each row left to right:
// pixel (x, y) is pixels[y * width + x]. 0 is black, 255 white.
struct GrayImage {
  static constexpr std::uint8_t kBlack = 0;
  static constexpr std::uint8_t kWhite = 255;

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  GrayImage() = default;
  // A picture of the given size filled with one grey.
  GrayImage(int width, int height, std::uint8_t fill = kWhite);

  std::uint8_t At(int x, int y) const { return pixels[Index(x, y)]; }
  void Set(int x, int y, std::uint8_t grey) { pixels[Index(x, y)] = grey; }

  friend bool operator==(const GrayImage&, const GrayImage&) = default;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
};

// What WritePng does when the file is already there.
enum class ExistingFile {
  kReplace,  // truncate and write
  kRefuse,   // never touch it: the write fails with "Device I/O error"
};

// The picture as PNG bytes. A picture holding only black and white is
// stored one bit a pixel; any other grey makes it 8 bits a pixel. Either way
// ReadPng/DecodePng give back the same pixels.
std::vector<std::uint8_t> EncodePng(const GrayImage& image);

// Writes EncodePng(image) to `path`.
void WritePng(const std::filesystem::path& path, const GrayImage& image,
              ExistingFile existing = ExistingFile::kReplace);

// A picture given a row at a time: `fillRow(y, greys)` fills row y (`width`
// greys, top row first) and must not throw; with `twoTone` the caller
// promises only black and white, stored one bit a pixel.
using PngRowSource = std::function<void(int y, std::span<std::uint8_t> greys)>;

// How hard deflate works: the smallest file for pictures that are kept, the
// fastest for large pages and for pictures sent once and thrown away.
enum class PngEffort { kSmallest, kFastest };

std::vector<std::uint8_t> EncodePngRows(int width, int height, bool twoTone, PngEffort effort,
                                        const PngRowSource& fillRow);

// A black-and-white picture given a row at a time already packed as PNG
// packs it: `fillBits(y, bits)` fills row y's (width + 7) / 8 bytes, one bit
// a pixel, most significant first, 1 white. The bytes keep what the last
// call left, so a row repeated needs no work.
using PngBitRowSource = std::function<void(int y, std::span<std::uint8_t> bits)>;
std::vector<std::uint8_t> EncodeBitmapPngRows(int width, int height, PngEffort effort,
                                              const PngBitRowSource& fillBits);

// Writes a picture given a row at a time to the open file `fd`, as fast as
// libpng goes, so that a large one never has to be held whole. A refusal
// raises RunTimeError(ErrorKind::kDeviceIoError, where).
void WritePngRows(int fd, const std::string& where, int width, int height, bool twoTone,
                  const PngRowSource& fillRow);

// Reads any PNG as 8-bit grey (colour is converted, alpha composed on white).
GrayImage DecodePng(std::span<const std::uint8_t> png);
GrayImage ReadPng(const std::filesystem::path& path);

}  // namespace litvis
