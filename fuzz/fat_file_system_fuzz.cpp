// Feeds arbitrary bytes to the FAT reader as a disk's sectors, with the
// sector size a container may state taken from the last byte. Every lookup
// either finds an entry, finds none or ends with a damaged-image error; a
// crash, a hang or an extent outside the disk is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "host/disks/disk_image.h"
#include "host/disks/fat_file_system.h"

namespace {

const std::vector<std::vector<std::string>> kPaths = {
    {"A.TXT"}, {"SUB", "B.BIN"}, {"sub", "b.bin", "x"}, {"LITVIS"}, {"SUB"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t sectorSize = 0;
  if (size > 0 && size % 512 == 1) {
    sectorSize = std::size_t{128} << (data[size - 1] & 3);
    --size;
  }
  const std::span<const std::uint8_t> disk(data, size);
  try {
    const litvis::FatFileSystem fat(disk, sectorSize);
    for (const auto& path : kPaths) {
      try {
        const auto entry = fat.Find(path);
        if (!entry || entry->folder) continue;
        std::size_t total = 0;
        for (const litvis::Extent& extent : fat.FileExtents(*entry, "file")) {
          if (extent.offset > size || extent.length > size - extent.offset) std::abort();
          total += extent.length;
        }
        if (total != entry->size) std::abort();
      } catch (const litvis::DamagedImageError&) {
      }
    }
  } catch (const litvis::UnknownImageError&) {
  } catch (const litvis::DamagedImageError&) {
  }
  return 0;
}
