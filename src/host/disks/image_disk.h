#pragma once
// Disks held in a floppy-disk image file. The file is opened read-only and
// read whole into memory (a floppy is at most a few megabytes); nothing is
// ever written to it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "machine/disk.h"

namespace litvis {

// Larger files are refused before they are read: four 2.88 MB disks fit.
inline constexpr std::size_t kMaxImageBytes = std::size_t{16} << 20;

// The disks in the image file at `path`, in their order in the file. Raises
// RunTimeError(kDiskNotReady) naming the image and what is wrong with it
// when it cannot be opened, is no image or is damaged.
std::vector<std::unique_ptr<Disk>> OpenImageDisks(const std::filesystem::path& path);

// The same over bytes already in memory; `name` is how messages name them.
std::vector<std::unique_ptr<Disk>> ImageDisksFromBytes(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes, const std::string& name);

}  // namespace litvis
