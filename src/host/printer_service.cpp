#include "host/printer_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "host/host_io.h"
#include "host/printout.h"
#include "machine/run_time_error.h"

namespace litvis {

namespace {

std::string PathText(const std::filesystem::path& where) {
  return where.empty() ? "." : where.string();
}

[[noreturn]] void DeviceError(const std::filesystem::path& where, const std::string& why = {}) {
  throw RunTimeError(ErrorKind::kDeviceIoError, PathText(where), why);
}

std::string Reason(int error) { return std::generic_category().message(error); }

std::string SpoolName(int number, const char* extension) {
  char name[40];
  std::snprintf(name, sizeof name, "hardcopy-%03d.%s", number, extension);
  return name;
}

// True when anything at all has the name in the folder, a dangling or
// foreign symbolic link included: such a name is never written through.
bool NameTaken(int dirFd, const std::string& name) {
  struct stat status {};
  return ::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// One numbered spool file per hardcopy in a folder, and its picture beside
// it. Each is written under a hidden name and only then given its number, so
// a hardcopy-NNN file is either whole or not there.
class FolderPrinter : public Printer {
 public:
  explicit FolderPrinter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void Send(std::span<const std::uint8_t> block) override {
    std::size_t done = 0;
    while (done < block.size()) {
      if (!spool_.Valid()) BeginSpoolFile();
      const std::span<const std::uint8_t> rest = block.subspan(done);
      std::size_t take = rest.size();
      bool ended = false;
      if (decodable_) {
        try {
          take = decoder_.Feed(rest);
          ended = decoder_.HardcopyEnded();
        } catch (const PrintoutError&) {
          // Not a stream this printer knows (or a page larger than paper):
          // the bytes are still kept unchanged, but no picture is made.
          decodable_ = false;
          decoder_ = PrintoutDecoder{};
        }
      }
      if (!decodable_) {
        take = closingScanner_.Scan(rest);
        ended = closingScanner_.Ended();
      }
      std::error_code error;
      if (!WriteAll(spool_.Fd(), rest.first(take), error)) {
        // A cut hardcopy is worth nothing: the hidden file goes, earlier
        // hardcopies are not touched.
        spool_.Discard();
        spool_ = PendingFile{};
        DeviceError(folder_ / "hardcopy.prn", error.message());
      }
      done += take;
      if (ended) EndHardcopy();
    }
  }

  std::vector<std::filesystem::path> FilesWritten() const override { return files_; }

  void SetPageStream(std::vector<std::uint8_t> stream) override { pageStream_ = std::move(stream); }

 private:
  void BeginSpoolFile() {
    if (!folderFd_) {
      OpenResult folder = OpenFolder(folder_.empty() ? std::filesystem::path(".") : folder_);
      if (folder.status != OpenStatus::kOpened) DeviceError(folder_, folder.reason);
      folderFd_ = std::move(folder.fd);
    }
    std::error_code error;
    spool_ = PendingFile::CreateUnnamed(folderFd_.Get(), SpoolName(nextNumber_, "prn"), error);
    if (!spool_.Valid()) DeviceError(folder_, error.message());
    decoder_ = PrintoutDecoder{};
    decodable_ = true;
    closingScanner_.Reset();
  }

  // The picture is made first, so that the stream's number is taken only
  // when both are ready, and it is given its name first, so that a stream
  // never stands without its picture, even in a run killed between the two.
  // A number whose stream or picture name is taken by anything (a file, a
  // folder, a link) is skipped; a picture already named goes along to the
  // next number.
  void EndHardcopy() {
    PendingFile spool = std::move(spool_);
    spool_ = PendingFile{};
    PendingFile picture;
    std::error_code error;
    if (decodable_) {
      picture = PendingFile::CreateUnnamed(folderFd_.Get(), SpoolName(nextNumber_, "png"), error);
      if (!picture.Valid()) DeviceError(folder_, error.message());
      std::vector<PrintedPage> pages = decoder_.TakePages();
      if (!pageStream_.empty()) pages = DecodePrintout(std::exchange(pageStream_, {}));
      WritePrintoutPng(pages, picture.Fd(), PathText(folder_ / "hardcopy.png"));
    }
    const int dir = folderFd_.Get();
    std::string placed;  // the name the picture stands under, once it has one
    struct stat placedId {};
    for (int number = nextNumber_; number <= kLastNumber; ++number) {
      const std::string prn = SpoolName(number, "prn");
      const std::string png = SpoolName(number, "png");
      if (NameTaken(dir, prn) || NameTaken(dir, png)) continue;
      if (picture.Valid()) {
        ::fstat(picture.Fd(), &placedId);
        if (!picture.Publish(error, png)) {
          if (error == std::errc::file_exists) continue;
          DeviceError(folder_ / png, error.message());
        }
        placed = png;
      } else if (!placed.empty()) {
        struct stat now {};
        if (::fstatat(dir, placed.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != placedId.st_dev || now.st_ino != placedId.st_ino) {
          DeviceError(folder_ / placed, "the picture was taken away while it was written");
        }
        if (::renameat2(dir, placed.c_str(), dir, png.c_str(), RENAME_NOREPLACE) != 0) {
          if (errno == EEXIST) continue;
          DeviceError(folder_ / png, Reason(errno));
        }
        placed = png;
      }
      if (!spool.Publish(error, prn)) {
        if (error == std::errc::file_exists) continue;
        DeviceError(folder_ / prn, error.message());
      }
      nextNumber_ = number + 1;
      files_.push_back(folder_ / prn);
      if (!placed.empty()) files_.push_back(folder_ / png);
      NotifyHardcopy(prn + " written");
      return;
    }
    DeviceError(folder_, "every hardcopy number up to 99999 is taken");
  }

  static constexpr int kLastNumber = 99999;

  std::filesystem::path folder_;
  UniqueFd folderFd_;
  int nextNumber_ = 1;
  PendingFile spool_;
  PrintoutDecoder decoder_;
  bool decodable_ = true;
  HardcopyEndScanner closingScanner_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::uint8_t> pageStream_;
};

// The bytes unchanged to a device or a file. The device is opened and
// written without blocking, so a printer that takes nothing (a FIFO nobody
// reads, a printer off line) is an error, never a hang.
class DevicePrinter : public Printer {
 public:
  DevicePrinter(std::filesystem::path path, std::chrono::milliseconds stallTimeout)
      : path_(std::move(path)), stallTimeout_(stallTimeout) {}

  void Send(std::span<const std::uint8_t> block) override {
    if (block.empty()) return;
    try {
      SendWhole(block);
    } catch (...) {
      cut_ = true;
      throw;
    }
    for (std::span<const std::uint8_t> rest = block; !rest.empty();) {
      rest = rest.subspan(closingScanner_.Scan(rest));
      if (closingScanner_.Ended()) ++wholeHardcopies_;
    }
  }

  // The device is named as written only when every hardcopy went out to it
  // whole: after a cut one the error report is the whole truth.
  std::vector<std::filesystem::path> FilesWritten() const override {
    if (wholeHardcopies_ == 0 || cut_) return {};
    return {path_};
  }

 private:
  void SendWhole(std::span<const std::uint8_t> block) {
    if (!fd_) Open();
    std::size_t done = 0;
    while (done < block.size()) {
      const ssize_t n = ::write(fd_.Get(), block.data() + done, block.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        WaitUntilWritable();
        continue;
      }
      DeviceError(path_, n < 0 ? Reason(errno) : "the device takes no more bytes");
    }
  }

  void Open() {
    // A file that is there already is added to, never cut; a device is
    // written as it is (appending means nothing to it). A new file is
    // created, never through a link. Without a reader a FIFO refuses at
    // once (ENXIO) instead of waiting for one.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path_.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT)
      fd = ::open(path_.c_str(), kFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) {
      DeviceError(path_, errno == ENXIO ? "nothing is reading from it" : Reason(errno));
    }
    fd_ = UniqueFd(fd);
    struct stat status {};
    if (::fstat(fd_.Get(), &status) != 0) DeviceError(path_, Reason(errno));
    if (S_ISDIR(status.st_mode)) DeviceError(path_, "is a folder");
  }

  // Waits for the device to take bytes again, for at most the printer's
  // time-out. Signals (a terminal resized, Ctrl-C handled) do not start the
  // wait again from zero.
  void WaitUntilWritable() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + stallTimeout_;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd watch{fd_.Get(), POLLOUT, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) DeviceError(path_, Reason(errno));
      if (ready == 0) break;
      if (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        DeviceError(path_, "the device went away (its reader closed it)");
      }
      return;
    }
    DeviceError(path_, "the device took no byte for " +
                           std::to_string(stallTimeout_.count() / 1000) + " seconds");
  }

  std::filesystem::path path_;
  std::chrono::milliseconds stallTimeout_;
  UniqueFd fd_;
  HardcopyEndScanner closingScanner_;
  int wholeHardcopies_ = 0;
  bool cut_ = false;  // a block was not sent whole: the run ends with its error
};

}  // namespace

std::unique_ptr<Printer> OpenPrinterService(const std::optional<std::filesystem::path>& path,
                                            std::chrono::milliseconds stallTimeout) {
  if (!path || path->empty()) return std::make_unique<FolderPrinter>(std::filesystem::path());
  std::error_code ignored;
  if (std::filesystem::is_directory(*path, ignored)) return std::make_unique<FolderPrinter>(*path);
  return std::make_unique<DevicePrinter>(*path, stallTimeout);
}

}  // namespace litvis
