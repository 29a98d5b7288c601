#pragma once
// A read-only FAT12 / FAT16 file system over a disk's sectors in memory.
// The geometry comes from the BPB in the boot sector; a disk formatted
// before the BPB existed is recognised by the media descriptor in the first
// FAT byte, which picks one of the standard floppy geometries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace litvis {

struct FatGeometry {
  std::size_t bytesPerSector = 0;
  std::size_t sectorsPerCluster = 0;
  std::size_t reservedSectors = 0;
  std::size_t fatCount = 0;
  std::size_t rootEntries = 0;
  std::size_t totalSectors = 0;
  std::uint8_t media = 0;
  std::size_t sectorsPerFat = 0;
  std::size_t sectorsPerTrack = 0;
  std::size_t heads = 0;

  std::size_t TotalBytes() const { return totalSectors * bytesPerSector; }
};

// The standard floppy geometries: 2HD 1.25 MB (1024-byte sectors), 2HD
// 1.44 MB, 2HC 1.2 MB, 2DD 720 KB and 640 KB.
std::span<const FatGeometry> StandardGeometries();

// A run of bytes of the disk that holds part of a file, in reading order.
struct Extent {
  std::size_t offset;
  std::size_t length;
};

class FatFileSystem {
 public:
  // Mounts the file system on `disk`, whose sectors are `sectorSize` bytes
  // when the container says so (0: the boot sector decides). Raises
  // UnknownImageError when the bytes are no FAT file system and
  // DamagedImageError when the BPB or the tables are broken.
  FatFileSystem(std::span<const std::uint8_t> disk, std::size_t sectorSize);

  const FatGeometry& Geometry() const { return geometry_; }
  bool IsFat16() const { return fat16_; }

  struct Entry {
    std::uint32_t firstCluster = 0;
    std::uint32_t size = 0;
    bool folder = false;
  };
  // The entry at `components` (no "." or "..", none empty); nullopt when a
  // component is missing or a folder on the way is a file. 8.3 names match
  // ASCII letters in either case and every other byte exactly.
  std::optional<Entry> Find(const std::vector<std::string>& components) const;

  // Where the bytes of a file lie on the disk: its cluster chain cut to its
  // size. Raises DamagedImageError, naming `name`, when the chain loops,
  // leaves the disk or ends before the size.
  std::vector<Extent> FileExtents(const Entry& entry, const std::string& name) const;

 private:
  std::uint32_t FatEntry(std::uint32_t cluster) const;
  std::vector<std::uint32_t> Chain(std::uint32_t first, std::size_t limit,
                                   const std::string& name) const;
  std::vector<Extent> FolderExtents(std::uint32_t firstCluster, const std::string& name) const;

  std::span<const std::uint8_t> disk_;
  FatGeometry geometry_;
  bool fat16_ = false;
  std::size_t fatOffset_ = 0;
  std::size_t rootOffset_ = 0;
  std::size_t dataOffset_ = 0;
  std::size_t clusterBytes_ = 0;
  std::uint32_t clusterCount_ = 0;
};

}  // namespace litvis
