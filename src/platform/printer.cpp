#include "platform/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/run_time_error.h"

namespace litvis {

// ---------------------------------------------------------------------------
// The printout.

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kFf = 0x0C;
constexpr int kBandDots = 8;

std::string ByteName(std::uint8_t byte) {
  char text[24];
  if (byte >= 0x21 && byte <= 0x7E) {
    std::snprintf(text, sizeof text, "0x%02X \"%c\"", byte, byte);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", byte);
  }
  return text;
}

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

PrintoutError::PrintoutError(std::size_t offset, const std::string& what)
    : std::runtime_error("byte " + std::to_string(offset) + ": " + what), offset_(offset) {}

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

std::size_t PrintoutDecoder::Feed(std::span<const std::uint8_t> bytes) {
  hardcopyEnded_ = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t byte = bytes[i];
    // Bit-image data is taken in one piece: any byte value is a column.
    if (state_ == State::kImageData) {
      const std::size_t take = std::min(imageLeft_, bytes.size() - i);
      band_.insert(band_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
      i += take;
      offset_ += take;
      imageLeft_ -= take;
      if (imageLeft_ == 0) state_ = State::kCommand;
      continue;
    }
    const bool formFeedBefore = afterFormFeed_;
    afterFormFeed_ = false;
    switch (state_) {
      case State::kCommand:
        commandStart_ = offset_;
        if (byte == kEsc) {
          state_ = State::kEscape;
          afterFormFeed_ = formFeedBefore;  // FF ESC "A" ends a hardcopy
        } else if (byte == kCr) {
          state_ = State::kLineEnd;
        } else if (byte == kFf) {
          EndPage();
          afterFormFeed_ = true;
        } else if (byte == kLf) {
          throw PrintoutError(offset_, "line feed without a carriage return before it");
        } else {
          throw PrintoutError(offset_, ByteName(byte) + " is not a printer command");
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
            ++i;
            ++offset_;
            return i;
          }
        } else {
          throw PrintoutError(commandStart_,
                              "ESC followed by " + ByteName(byte) + " is not a printer command");
        }
        break;
      case State::kPitch:
        if (!IsDigit(byte)) {
          throw PrintoutError(offset_, "ESC \"T\" needs two digits, found " + ByteName(byte));
        }
        if (++digitsRead_ == 2) state_ = State::kCommand;
        break;
      case State::kImageCount:
        if (!IsDigit(byte)) {
          throw PrintoutError(offset_, "ESC \"S\" needs four digits, found " + ByteName(byte));
        }
        imageCount_ = imageCount_ * 10 + static_cast<std::size_t>(byte - '0');
        if (++digitsRead_ == 4) {
          bandStarted_ = true;
          imageLeft_ = imageCount_;
          state_ = imageLeft_ > 0 ? State::kImageData : State::kCommand;
        }
        break;
      case State::kLineEnd:
        if (byte != kLf) {
          throw PrintoutError(
              offset_, "carriage return followed by " + ByteName(byte) + " instead of a line feed");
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
  decoder.Finish();
  return decoder.Pages();
}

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
          image.Set(static_cast<int>(column), static_cast<int>(b) * kBandDots + pin,
                    GrayImage::kBlack);
        }
      }
    }
  }
  return image;
}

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

// ---------------------------------------------------------------------------
// The printer service.

namespace {

[[noreturn]] void DeviceError(const std::filesystem::path& where) {
  throw RunTimeError(ErrorKind::kDeviceIoError, where.empty() ? "." : where.string());
}

// Writes every byte or reports false; a signal in the middle is not a fault.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::filesystem::path SpoolName(const std::filesystem::path& folder, int number,
                                const char* extension) {
  char name[40];
  std::snprintf(name, sizeof name, "hardcopy-%03d.%s", number, extension);
  return folder / name;
}

// One numbered spool file per hardcopy in a folder, and its picture beside it.
class FolderPrinter : public Printer {
 public:
  explicit FolderPrinter(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~FolderPrinter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderPrinter(const FolderPrinter&) = delete;
  FolderPrinter& operator=(const FolderPrinter&) = delete;

  void Send(std::span<const std::uint8_t> block) override {
    std::size_t done = 0;
    while (done < block.size()) {
      if (fd_ < 0) OpenNextSpoolFile();
      const std::span<const std::uint8_t> rest = block.subspan(done);
      std::size_t take = rest.size();
      bool ended = false;
      if (decodable_) {
        try {
          take = decoder_.Feed(rest);
          ended = decoder_.HardcopyEnded();
        } catch (const PrintoutError&) {
          // Not a stream this printer knows: the bytes are still kept
          // unchanged, but no picture can be made of them.
          decodable_ = false;
        }
      }
      if (!decodable_) {
        take = ScanForClosingBlock(rest);
        ended = closingMatched_ == kClosingBlock.size();
      }
      if (!WriteAll(fd_, rest.first(take))) AbandonSpoolFile();
      done += take;
      if (ended) EndHardcopy();
    }
  }

  std::vector<std::filesystem::path> FilesWritten() const override { return files_; }

 private:
  void OpenNextSpoolFile() {
    for (int number = nextNumber_; number <= kLastNumber; ++number) {
      const std::filesystem::path prn = SpoolName(folder_, number, "prn");
      const std::filesystem::path png = SpoolName(folder_, number, "png");
      std::error_code ignored;
      // A picture left without its stream still holds the number.
      if (std::filesystem::exists(png, ignored)) continue;
      const int fd = ::open(prn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        DeviceError(folder_);
      }
      fd_ = fd;
      nextNumber_ = number + 1;
      prn_ = prn;
      png_ = png;
      files_.push_back(prn);
      decoder_ = PrintoutDecoder{};
      decodable_ = true;
      closingMatched_ = 0;
      return;
    }
    DeviceError(folder_);
  }

  // Without the decoder the end of a hardcopy is found by its closing bytes
  // alone, even when they are split between blocks. Returns how many bytes
  // belong to this hardcopy.
  std::size_t ScanForClosingBlock(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == kClosingBlock[closingMatched_]) {
        if (++closingMatched_ == kClosingBlock.size()) return i + 1;
      } else {
        closingMatched_ = bytes[i] == kClosingBlock[0] ? 1 : 0;
      }
    }
    return bytes.size();
  }

  // A spool file that could not be written whole is removed: it is ours, and
  // a cut hardcopy is worth nothing. Earlier hardcopies are not touched.
  void AbandonSpoolFile() {
    ::close(fd_);
    fd_ = -1;
    ::unlink(prn_.c_str());
    files_.pop_back();
    DeviceError(prn_);
  }

  void EndHardcopy() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      ::unlink(prn_.c_str());
      files_.pop_back();
      DeviceError(prn_);
    }
    if (decodable_) {
      WritePng(png_, RenderPrintout(decoder_.Pages()), ExistingFile::kRefuse);
      files_.push_back(png_);
    }
    NotifyHardcopy(prn_.filename().string() + " written");
  }

  static constexpr std::array<std::uint8_t, 3> kClosingBlock = {0x0C, 0x1B, 'A'};

  static constexpr int kLastNumber = 99999;

  std::filesystem::path folder_;
  int nextNumber_ = 1;
  int fd_ = -1;
  std::filesystem::path prn_;
  std::filesystem::path png_;
  PrintoutDecoder decoder_;
  bool decodable_ = true;
  std::size_t closingMatched_ = 0;
  std::vector<std::filesystem::path> files_;
};

// The bytes unchanged to a device or a file.
class DevicePrinter : public Printer {
 public:
  explicit DevicePrinter(std::filesystem::path path) : path_(std::move(path)) {}
  ~DevicePrinter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  void Send(std::span<const std::uint8_t> block) override {
    if (block.empty()) return;
    if (fd_ < 0) Open();
    if (!WriteAll(fd_, block)) DeviceError(path_);
    written_ = true;
  }

  std::vector<std::filesystem::path> FilesWritten() const override {
    if (!written_) return {};
    return {path_};
  }

 private:
  void Open() {
    struct stat status {};
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    if (::stat(path_.c_str(), &status) == 0) {
      // A file that is there already is added to, never cut; a device is
      // written as it is.
      if (S_ISREG(status.st_mode)) flags |= O_APPEND;
    } else if (errno == ENOENT) {
      flags |= O_CREAT | O_EXCL;
    } else {
      DeviceError(path_);
    }
    fd_ = ::open(path_.c_str(), flags, 0666);
    if (fd_ < 0) DeviceError(path_);
  }

  std::filesystem::path path_;
  int fd_ = -1;
  bool written_ = false;
};

}  // namespace

std::unique_ptr<Printer> OpenPrinterService(const std::optional<std::filesystem::path>& path) {
  if (!path || path->empty()) return std::make_unique<FolderPrinter>(std::filesystem::path());
  std::error_code ignored;
  if (std::filesystem::is_directory(*path, ignored)) return std::make_unique<FolderPrinter>(*path);
  return std::make_unique<DevicePrinter>(*path);
}

}  // namespace litvis
