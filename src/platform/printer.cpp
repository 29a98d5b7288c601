#include "platform/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/printout.h"
#include "platform/run_time_error.h"

namespace litvis {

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
        ended = closingMatched_ == kHardcopyEnd.size();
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
      if (bytes[i] == kHardcopyEnd[closingMatched_]) {
        if (++closingMatched_ == kHardcopyEnd.size()) return i + 1;
      } else {
        closingMatched_ = bytes[i] == kHardcopyEnd[0] ? 1 : 0;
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
