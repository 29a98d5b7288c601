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

#include "loader/shared_library.h"
#include "machine/run_time_error.h"

namespace litvis {

GrayImage::GrayImage(int width, int height, std::uint8_t fill)
    : width(width),
      height(height),
      pixels(static_cast<std::size_t>(std::max(width, 0)) *
                 static_cast<std::size_t>(std::max(height, 0)),
             fill) {}

namespace {

// libpng is loaded when the first picture is encoded or decoded: most runs
// draw none, and every run would otherwise pay for loading it (and zlib
// under it) before its first prompt.
#define LITVIS_PNG_FUNCTIONS(F)                                 \
  F(CreateWriteStruct, png_create_write_struct)                 \
  F(CreateInfoStruct, png_create_info_struct)                   \
  F(DestroyWriteStruct, png_destroy_write_struct)               \
  F(SetLongjmpFn, png_set_longjmp_fn)                           \
  F(Error, png_error)                                           \
  F(GetIoPtr, png_get_io_ptr)                                   \
  F(SetWriteFn, png_set_write_fn)                               \
  F(SetIhdr, png_set_IHDR)                                      \
  F(SetFilter, png_set_filter)                                  \
  F(SetCompressionLevel, png_set_compression_level)             \
  F(WriteInfo, png_write_info)                                  \
  F(WriteRow, png_write_row)                                    \
  F(WriteEnd, png_write_end)                                    \
  F(ImageBeginReadFromMemory, png_image_begin_read_from_memory) \
  F(ImageFinishRead, png_image_finish_read)                     \
  F(ImageFree, png_image_free)

struct PngApi {
  static constexpr char kSoname[] = "libpng16.so.16";
  static constexpr char kPurpose[] = "PNG pictures";
  LITVIS_LIBRARY_FUNCTIONS(LITVIS_PNG_FUNCTIONS)
};

// A library that cannot be loaded is a device fault of this host, as a
// picture that cannot be written is.
const PngApi& Png() {
  try {
    return LoadLibraryOnce<PngApi>();
  } catch (const LibraryError& error) {
    throw RunTimeError(ErrorKind::kDeviceIoError, PngApi::kPurpose, error.what());
  }
}

struct Sink {
  std::vector<std::uint8_t>* bytes;
  bool failed;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(Png().GetIoPtr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (...) {
    sink->failed = true;
    Png().Error(png, "out of memory");
  }
}

void FlushSink(png_structp) {}

void IgnoreWarning(png_structp, png_const_charp) {}

// A writer and its info, warnings ignored; false when libpng has no memory
// for them. The caller sets its own error return (setjmp) right after: it
// has to be in the frame that makes the libpng calls.
bool CreateWriter(png_structp* png, png_infop* info) {
  *png = Png().CreateWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
  if (*png == nullptr) return false;
  *info = Png().CreateInfoStruct(*png);
  if (*info == nullptr) {
    Png().DestroyWriteStruct(png, nullptr);
    return false;
  }
  return true;
}

struct FileSink {
  int fd;
};

void WriteToFile(png_structp png, png_bytep data, png_size_t length) {
  const int fd = static_cast<FileSink*>(Png().GetIoPtr(png))->fd;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Png().Error(png, "write");
    done += static_cast<std::size_t>(n);
  }
}

// Where the bytes go and how the rows come: everything one encoding needs.
struct Encoding {
  png_rw_ptr write;
  void* sink;
  png_uint_32 width;
  png_uint_32 height;
  bool twoTone;
  PngEffort effort;
  const PngRowSource* fillRow;      // greys; or
  const PngBitRowSource* fillBits;  // packed bits, for a two-tone picture
  std::uint8_t* greys;              // `width` bytes
  std::uint8_t* packed;             // (width + 7) / 8 bytes
};

// The one libpng encoder: a grey picture, not interlaced, a row at a time.
// Kept free of C++ objects with destructors: libpng reports errors by
// longjmp back into this frame, which would skip them.
bool EncodeRows(const Encoding* e) {
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!CreateWriter(&png, &info)) return false;
  if (setjmp(*Png().SetLongjmpFn(png, longjmp, sizeof(jmp_buf)))) {
    Png().DestroyWriteStruct(&png, &info);
    return false;
  }
  Png().SetWriteFn(png, e->sink, e->write, FlushSink);
  Png().SetIhdr(png, info, e->width, e->height, e->twoTone ? 1 : 8, PNG_COLOR_TYPE_GRAY,
                PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (e->effort == PngEffort::kFastest) {
    // No filter and deflate's quickest level: a picture of mostly one grey
    // shrinks nearly as well as with the best, in a fraction of the time.
    Png().SetFilter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    Png().SetCompressionLevel(png, 1);
  }
  Png().WriteInfo(png, info);
  const std::size_t stride = (static_cast<std::size_t>(e->width) + 7) / 8;
  for (png_uint_32 y = 0; y < e->height; ++y) {
    if (e->fillBits != nullptr) {
      (*e->fillBits)(static_cast<int>(y), std::span<std::uint8_t>(e->packed, stride));
      Png().WriteRow(png, e->packed);
      continue;
    }
    (*e->fillRow)(static_cast<int>(y), std::span<std::uint8_t>(e->greys, e->width));
    if (e->twoTone) {
      // One bit a pixel, most significant first, 1 white: PNG's own packing.
      std::memset(e->packed, 0, stride);
      for (png_uint_32 x = 0; x < e->width; ++x) {
        if (e->greys[x] == GrayImage::kWhite)
          e->packed[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
      Png().WriteRow(png, e->packed);
    } else {
      Png().WriteRow(png, e->greys);
    }
  }
  Png().WriteEnd(png, info);
  Png().DestroyWriteStruct(&png, &info);
  return true;
}

// Runs the encoder with row buffers of the picture's width; rows come from
// `fillRow`, or packed from `fillBits` when it is given.
bool Encode(png_rw_ptr write, void* sink, int width, int height, bool twoTone, PngEffort effort,
            const PngRowSource* fillRow, const PngBitRowSource* fillBits = nullptr) {
  if (width <= 0 || height <= 0)
    throw RunTimeError(ErrorKind::kDeviceIoError, "picture of no size");
  std::vector<std::uint8_t> greys(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> packed((static_cast<std::size_t>(width) + 7) / 8);
  const Encoding encoding{write,
                          sink,
                          static_cast<png_uint_32>(width),
                          static_cast<png_uint_32>(height),
                          twoTone,
                          effort,
                          fillRow,
                          fillBits,
                          greys.data(),
                          packed.data()};
  return EncodeRows(&encoding);
}

[[noreturn]] void Fail(const std::filesystem::path& path) {
  throw RunTimeError(ErrorKind::kDeviceIoError, path.string());
}

}  // namespace

std::vector<std::uint8_t> EncodePngRows(int width, int height, bool twoTone, PngEffort effort,
                                        const PngRowSource& fillRow) {
  std::vector<std::uint8_t> bytes;
  Sink sink{&bytes, false};
  if (!Encode(WriteToSink, &sink, width, height, twoTone, effort, &fillRow) || sink.failed) {
    throw RunTimeError(ErrorKind::kDeviceIoError, "PNG encoder");
  }
  return bytes;
}

std::vector<std::uint8_t> EncodeBitmapPngRows(int width, int height, PngEffort effort,
                                              const PngBitRowSource& fillBits) {
  std::vector<std::uint8_t> bytes;
  Sink sink{&bytes, false};
  if (!Encode(WriteToSink, &sink, width, height, true, effort, nullptr, &fillBits) || sink.failed) {
    throw RunTimeError(ErrorKind::kDeviceIoError, "PNG encoder");
  }
  return bytes;
}

std::vector<std::uint8_t> EncodePng(const GrayImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    throw RunTimeError(ErrorKind::kDeviceIoError, "picture of no size");
  }
  const bool twoTone = std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint8_t g) {
    return g == GrayImage::kBlack || g == GrayImage::kWhite;
  });
  const auto width = static_cast<std::size_t>(image.width);
  return EncodePngRows(image.width, image.height, twoTone, PngEffort::kSmallest,
                       [&](int y, std::span<std::uint8_t> greys) {
                         std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * width,
                                     width, greys.data());
                       });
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
  FileSink sink{fd};
  if (!Encode(WriteToFile, &sink, width, height, twoTone, PngEffort::kFastest, &fillRow)) {
    throw RunTimeError(ErrorKind::kDeviceIoError, where);
  }
}

GrayImage DecodePng(std::span<const std::uint8_t> png) {
  png_image reader;
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  if (Png().ImageBeginReadFromMemory(&reader, png.data(), png.size()) == 0) {
    throw RunTimeError(ErrorKind::kDeviceIoError, "PNG decoder");
  }
  reader.format = PNG_FORMAT_GRAY;
  GrayImage image;
  image.width = static_cast<int>(reader.width);
  image.height = static_cast<int>(reader.height);
  image.pixels.resize(PNG_IMAGE_SIZE(reader));
  png_color white{255, 255, 255};
  if (Png().ImageFinishRead(&reader, &white, image.pixels.data(), 0, nullptr) == 0) {
    Png().ImageFree(&reader);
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
