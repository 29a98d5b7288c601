// Feeds arbitrary bytes to the image container reader and then to the file
// system on each disk it finds. Every input either reads or ends with the
// disk error; a crash, a hang or a disk whose bytes lie outside what the
// reader holds is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/disks/disk_image.h"
#include "host/disks/image_disk.h"
#include "machine/run_time_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  try {
    for (const litvis::SectorImage& disk : litvis::ReadContainer(bytes)) {
      if (disk.offset > disk.storage->size() || disk.size > disk.storage->size() - disk.offset) {
        std::abort();
      }
    }
  } catch (const litvis::UnknownImageError&) {
  } catch (const litvis::DamagedImageError&) {
  }
  try {
    for (const auto& disk : litvis::ImageDisksFromBytes(bytes, "fuzz.img")) {
      if (auto file = disk->Open({"A.TXT"}, "b:a.txt")) {
        std::uint8_t block[512];
        while (file->Read(block) != 0) {
        }
      }
    }
  } catch (const litvis::RunTimeError& error) {
    if (error.Kind() != litvis::ErrorKind::kDiskNotReady) std::abort();
  }
  return 0;
}
