#include "host/disks/image_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/disks/disk_image.h"
#include "host/disks/fat_file_system.h"
#include "machine/run_time_error.h"

namespace litvis {

namespace {

class ImageFile final : public DiskFile {
 public:
  ImageFile(std::shared_ptr<const std::vector<std::uint8_t>> storage, std::vector<Extent> extents)
      : storage_(std::move(storage)), extents_(std::move(extents)) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    std::size_t filled = 0;
    while (filled < buffer.size() && next_ < extents_.size()) {
      const Extent& extent = extents_[next_];
      const std::size_t count = std::min(buffer.size() - filled, extent.length - within_);
      std::memcpy(buffer.data() + filled, storage_->data() + extent.offset + within_, count);
      filled += count;
      within_ += count;
      if (within_ == extent.length) {
        ++next_;
        within_ = 0;
      }
    }
    return filled;
  }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> storage_;
  std::vector<Extent> extents_;
  std::size_t next_ = 0;
  std::size_t within_ = 0;
};

// A disk of an image file. It is laid out and its file system read when a
// file is first opened on it (the first disk of a file at once), so that of
// an image holding many disks only those the program reads cost memory; a
// fault found then is the disk error of that open, and of every later one.
class ImageDisk final : public Disk {
 public:
  ImageDisk(ContainedDisk contained, std::string name, std::string which)
      : contained_(std::move(contained)),
        name_(name),
        description_(which.empty() ? name : name + " (" + which + ")"),
        which_(which.empty() ? "" : which + ": ") {}

  std::unique_ptr<DiskFile> Open(const std::vector<std::string>& components,
                                 const std::string& where) const override {
    const FatFileSystem* laidOut = FileSystem();
    if (laidOut == nullptr)
      throw RunTimeError(ErrorKind::kDiskNotReady, where, name_ + ": " + *fault_);
    const FatFileSystem& fileSystem = *laidOut;
    try {
      const auto entry = fileSystem.Find(components);
      if (!entry || entry->folder) return nullptr;
      std::string name;
      for (const std::string& component : components)
        name += (name.empty() ? "" : "\\") + component;
      std::vector<Extent> extents = fileSystem.FileExtents(*entry, name);
      // Extents are offsets into the disk's bytes; the file reads them from
      // the shared storage.
      for (Extent& extent : extents) extent.offset += image_->offset;
      return std::make_unique<ImageFile>(image_->storage, std::move(extents));
    } catch (const DamagedImageError& damage) {
      throw RunTimeError(ErrorKind::kDiskNotReady, where, description_ + ": " + damage.what());
    }
  }

  std::string Describe() const override { return description_; }

  // Lays the disk out now; what is wrong with it ("disk 1 of 2: ..."), or
  // nothing when it can be read.
  std::optional<std::string> Prepare() const {
    FileSystem();
    return fault_;
  }

 private:
  // The layout and the file system, made once; a fault in either is kept
  // (nullptr is returned) and reported again at every open.
  const FatFileSystem* FileSystem() const {
    if (!fileSystem_ && !fault_) {
      try {
        image_ = contained_.layout();
        fileSystem_.emplace(image_->Bytes(), image_->sectorSize);
      } catch (const std::runtime_error& error) {
        fileSystem_.reset();
        image_.reset();
        fault_ = which_ + error.what();
      }
    }
    return fileSystem_ ? &*fileSystem_ : nullptr;
  }

  ContainedDisk contained_;
  std::string name_;
  std::string description_;
  std::string which_;
  mutable std::optional<SectorImage> image_;
  mutable std::optional<FatFileSystem> fileSystem_;
  mutable std::optional<std::string> fault_;
};

std::shared_ptr<const std::vector<std::uint8_t>> ReadImageFile(const std::filesystem::path& path) {
  const std::string name = path.string();
  auto fail = [&](const std::string& why) {
    return RunTimeError(ErrorKind::kDiskNotReady, name, why);
  };
  // No access time is written where the host allows it; O_NONBLOCK keeps a
  // FIFO given by mistake from holding the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info {};
  if (fstat(fd, &info) != 0) throw fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw fail("not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxImageBytes) {
    throw fail(std::to_string(info.st_size) + " bytes, larger than any floppy-disk image (" +
               std::to_string(kMaxImageBytes) + " at most)");
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that shrank while it was read holds only what was there.
  bytes->resize(got);
  return bytes;
}

}  // namespace

std::vector<std::unique_ptr<Disk>> ImageDisksFromBytes(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes, const std::string& name) {
  // A fault of the container is raised here with the image as where; one
  // found when a disk is laid out, at the first open on that disk. The
  // detail says which disk of several when it is not the whole file.
  std::vector<std::unique_ptr<Disk>> disks;
  try {
    std::vector<ContainedDisk> found = FindDisks(std::move(bytes));
    for (std::size_t i = 0; i < found.size(); ++i) {
      const std::string which = found.size() > 1 ? "disk " + std::to_string(i + 1) + " of " +
                                                       std::to_string(found.size())
                                                 : "";
      auto disk = std::make_unique<ImageDisk>(std::move(found[i]), name, which);
      // The first disk is read at once, so that a file that holds no disk
      // the program can read is refused when it is opened, as a folder that
      // is missing is.
      if (i == 0) {
        if (const auto fault = disk->Prepare())
          throw RunTimeError(ErrorKind::kDiskNotReady, name, *fault);
      }
      disks.push_back(std::move(disk));
    }
  } catch (const UnknownImageError& unknown) {
    throw RunTimeError(ErrorKind::kDiskNotReady, name, unknown.what());
  } catch (const DamagedImageError& damage) {
    throw RunTimeError(ErrorKind::kDiskNotReady, name, damage.what());
  }
  return disks;
}

std::vector<std::unique_ptr<Disk>> OpenImageDisks(const std::filesystem::path& path) {
  return ImageDisksFromBytes(ReadImageFile(path), path.string());
}

}  // namespace litvis
