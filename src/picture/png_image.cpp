#include "picture/png_image.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/run_time_error.h"

namespace litvis {

GrayImage::GrayImage(int width, int height, std::uint8_t fill)
    : width(width),
      height(height),
      pixels(static_cast<std::size_t>(std::max(width, 0)) *
                 static_cast<std::size_t>(std::max(height, 0)),
             fill) {}

namespace {

struct Sink {
  std::vector<std::uint8_t>* bytes;
  bool failed;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (...) {
    sink->failed = true;
    png_error(png, "out of memory");
  }
}

void FlushSink(png_structp) {}

void IgnoreWarning(png_structp, png_const_charp) {}

// A writer and its info, warnings ignored; false when libpng has no memory
// for them. The caller sets its own error return (setjmp) right after: it
// has to be in the frame that makes the libpng calls.
bool CreateWriter(png_structp* png, png_infop* info) {
  *png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
  if (*png == nullptr) return false;
  *info = png_create_info_struct(*png);
  if (*info == nullptr) {
    png_destroy_write_struct(png, nullptr);
    return false;
  }
  return true;
}

// A grey picture, not interlaced, with libpng's default compression.
void SetGrayHeader(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                   int bitDepth) {
  png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
}

// The libpng part, kept free of C++ objects with destructors: libpng reports
// errors by longjmp back into this frame, which would skip them.
bool EncodeRows(Sink* sink, png_uint_32 width, png_uint_32 height, int bitDepth, png_bytepp rows) {
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!CreateWriter(&png, &info)) return false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, WriteToSink, FlushSink);
  SetGrayHeader(png, info, width, height, bitDepth);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return !sink->failed;
}

struct FileSink {
  int fd;
};

void WriteToFile(png_structp png, png_bytep data, png_size_t length) {
  const int fd = static_cast<FileSink*>(png_get_io_ptr(png))->fd;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) png_error(png, "write");
    done += static_cast<std::size_t>(n);
  }
}

// Row by row into a file. As EncodeRows, no C++ object with a destructor
// lives in this frame; `greys` and `packed` are the caller's buffers.
bool EncodeRowsToFile(FileSink* sink, png_uint_32 width, png_uint_32 height, bool twoTone,
                      const PngRowSource* fillRow, std::uint8_t* greys, std::uint8_t* packed) {
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!CreateWriter(&png, &info)) return false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, WriteToFile, FlushSink);
  SetGrayHeader(png, info, width, height, twoTone ? 1 : 8);
  // A large picture is mostly white paper: the quickest filter and level
  // shrink it nearly as well as the best, in a fraction of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  for (png_uint_32 y = 0; y < height; ++y) {
    (*fillRow)(static_cast<int>(y), std::span<std::uint8_t>(greys, width));
    if (twoTone) {
      // One bit a pixel, most significant first, 1 white: PNG's own packing.
      std::memset(packed, 0, stride);
      for (png_uint_32 x = 0; x < width; ++x) {
        if (greys[x] == GrayImage::kWhite)
          packed[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
      png_write_row(png, packed);
    } else {
      png_write_row(png, greys);
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

[[noreturn]] void Fail(const std::filesystem::path& path) {
  throw RunTimeError(ErrorKind::kDeviceIoError, path.string());
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const GrayImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    throw RunTimeError(ErrorKind::kDeviceIoError, "picture of no size");
  }
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const bool twoTone = std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint8_t g) {
    return g == GrayImage::kBlack || g == GrayImage::kWhite;
  });

  // One bit a pixel, most significant first, 1 white: PNG's own packing.
  std::vector<std::uint8_t> packed;
  std::size_t stride = width;
  const std::uint8_t* source = image.pixels.data();
  if (twoTone) {
    stride = (width + 7) / 8;
    packed.assign(stride * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        if (image.pixels[y * width + x] == GrayImage::kWhite) {
          packed[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
      }
    }
    source = packed.data();
  }
  std::vector<png_bytep> rows(height);
  for (std::size_t y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(source + y * stride);
  }

  std::vector<std::uint8_t> bytes;
  Sink sink{&bytes, false};
  if (!EncodeRows(&sink, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                  twoTone ? 1 : 8, rows.data())) {
    throw RunTimeError(ErrorKind::kDeviceIoError, "PNG encoder");
  }
  return bytes;
}

void WritePng(const std::filesystem::path& path, const GrayImage& image, ExistingFile existing) {
  const std::vector<std::uint8_t> bytes = EncodePng(image);
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (existing == ExistingFile::kRefuse ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) Fail(path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      // Only a file this call made is removed; a replaced one is lost anyway.
      ::unlink(path.c_str());
      Fail(path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) Fail(path);
}

void WritePngRows(int fd, const std::string& where, int width, int height, bool twoTone,
                  const PngRowSource& fillRow) {
  if (width <= 0 || height <= 0)
    throw RunTimeError(ErrorKind::kDeviceIoError, "picture of no size");
  std::vector<std::uint8_t> greys(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> packed((static_cast<std::size_t>(width) + 7) / 8);
  FileSink sink{fd};
  if (!EncodeRowsToFile(&sink, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                        twoTone, &fillRow, greys.data(), packed.data())) {
    throw RunTimeError(ErrorKind::kDeviceIoError, where);
  }
}

GrayImage DecodePng(std::span<const std::uint8_t> png) {
  png_image reader;
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&reader, png.data(), png.size()) == 0) {
    throw RunTimeError(ErrorKind::kDeviceIoError, "PNG decoder");
  }
  reader.format = PNG_FORMAT_GRAY;
  GrayImage image;
  image.width = static_cast<int>(reader.width);
  image.height = static_cast<int>(reader.height);
  image.pixels.resize(PNG_IMAGE_SIZE(reader));
  png_color white{255, 255, 255};
  if (png_image_finish_read(&reader, &white, image.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&reader);
    throw RunTimeError(ErrorKind::kDeviceIoError, "PNG decoder");
  }
  return image;
}

GrayImage ReadPng(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunTimeError(ErrorKind::kFileNotFound, path.string());
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (in.bad()) Fail(path);
  return DecodePng(bytes);
}

}  // namespace litvis
