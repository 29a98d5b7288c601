#include "host/disks/image_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

class ImageDisk final : public Disk {
 public:
  ImageDisk(SectorImage image, std::string description)
      : image_(std::move(image)),
        fileSystem_(image_.Bytes(), image_.sectorSize),
        description_(std::move(description)) {}

  std::unique_ptr<DiskFile> Open(const std::vector<std::string>& components,
                                 const std::string& where) const override {
    try {
      const auto entry = fileSystem_.Find(components);
      if (!entry || entry->folder) return nullptr;
      std::string name;
      for (const std::string& component : components)
        name += (name.empty() ? "" : "\\") + component;
      std::vector<Extent> extents = fileSystem_.FileExtents(*entry, name);
      // Extents are offsets into the disk's bytes; the file reads them from
      // the shared storage.
      for (Extent& extent : extents) extent.offset += image_.offset;
      return std::make_unique<ImageFile>(image_.storage, std::move(extents));
    } catch (const DamagedImageError& damage) {
      throw RunTimeError(ErrorKind::kDiskNotReady, where, description_ + ": " + damage.what());
    }
  }

  std::string Describe() const override { return description_; }

 private:
  SectorImage image_;
  FatFileSystem fileSystem_;
  std::string description_;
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
  // A fault found while opening is raised with the image as where; the
  // detail says which disk of several when it is not the whole file.
  std::vector<std::unique_ptr<Disk>> disks;
  std::string which;
  try {
    std::vector<SectorImage> images = ReadContainer(std::move(bytes));
    for (std::size_t i = 0; i < images.size(); ++i) {
      std::string description = name;
      if (images.size() > 1) {
        which = "disk " + std::to_string(i + 1) + " of " + std::to_string(images.size());
        description += " (" + which + ")";
        which += ": ";
      }
      disks.push_back(std::make_unique<ImageDisk>(std::move(images[i]), description));
    }
  } catch (const UnknownImageError& unknown) {
    throw RunTimeError(ErrorKind::kDiskNotReady, name, which + unknown.what());
  } catch (const DamagedImageError& damage) {
    throw RunTimeError(ErrorKind::kDiskNotReady, name, which + damage.what());
  }
  return disks;
}

std::vector<std::unique_ptr<Disk>> OpenImageDisks(const std::filesystem::path& path) {
  return ImageDisksFromBytes(ReadImageFile(path), path.string());
}

}  // namespace litvis
