#pragma once
// The containers a floppy-disk image file comes in: raw sectors in order;
// FDI (a header stating the geometry, then raw sectors); D88 (a header with
// a track table, each sector with its own ID header, several disks one after
// another in one file); NFD revision 0 (a header of sector IDs, then the
// sectors' data in their order). Each disk comes out as its sectors in
// logical order, so the file system above reads it as one run of bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace litvis {

// The image is not one of the containers at all.
class UnknownImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The image is a known container whose structure is broken.
class DamagedImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ContainerKind { kRaw, kFdi, kD88, kNfd };

struct SectorImage {
  ContainerKind kind = ContainerKind::kRaw;
  // Bytes per sector as the container states it; 0 where a raw image leaves
  // it to the boot sector.
  std::size_t sectorSize = 0;
  // The disk's sectors in logical order (cylinder, head, sector number).
  // Shared because a raw image or FDI is a window on the file's own bytes.
  std::shared_ptr<const std::vector<std::uint8_t>> storage;
  std::size_t offset = 0;
  std::size_t size = 0;

  std::span<const std::uint8_t> Bytes() const {
    return std::span<const std::uint8_t>(*storage).subspan(offset, size);
  }
};

// A disk a container holds, found and checked but not yet laid out: for a
// D88 or NFD that means building the disk's sectors in logical order, which
// costs up to the size of the largest floppy; raw and FDI images are windows
// on the file and cost nothing.
struct ContainedDisk {
  ContainerKind kind = ContainerKind::kRaw;
  // Lays the disk out. The container's structure was checked when it was
  // found, and what the layout costs was counted then.
  std::function<SectorImage()> layout;
};

// The largest disk a layout may make; a container whose geometry would make
// a larger one is refused as damaged before anything is allocated for it.
inline constexpr std::size_t kLargestLayout = std::size_t{4} << 20;

// The disks held in `file`, in their order, each checked: a track table
// whose slots repeat or overlap, a sector outside its disk or a geometry
// larger than any floppy is refused here. Raises UnknownImageError when no
// container header fits and DamagedImageError when one fits but is broken.
std::vector<ContainedDisk> FindDisks(std::shared_ptr<const std::vector<std::uint8_t>> file);

// The disks held in `file`, in their order, every one laid out (for tools
// that look at every disk; the drive lays out only the disks it reads).
std::vector<SectorImage> ReadContainer(std::shared_ptr<const std::vector<std::uint8_t>> file);

}  // namespace litvis
