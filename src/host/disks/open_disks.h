#pragma once
// The host's side of drive B:: the disks at a path, opened and put into the
// drive. Every command that reads the disks gets its Drive here.

#include <filesystem>
#include <memory>
#include <vector>

#include "machine/disk.h"
#include "machine/drive.h"

namespace litvis {

// The disks at `path`: one for a folder or a one-disk image, several for an
// image file that holds several disks, in their order in the file. A path
// that is neither a folder nor an image the program can read raises
// RunTimeError(kDiskNotReady) with the reason in its host detail.
std::vector<std::unique_ptr<Disk>> OpenDisks(const std::filesystem::path& path);

// The disks at `path` as they go into the drive. A path that is no disk
// gives one inserted disk holding its error, which the program meets at its
// first read from that disk, not at start-up.
std::vector<InsertedDisk> InsertDisks(const std::filesystem::path& path);

// The drive with the disk at `disk` as both disks; an image of two disks
// gives the control disk and then the data disk.
Drive DriveWithDisks(const std::filesystem::path& disk);
// The control disk at one path, the data disk at another (the first disk
// of each).
Drive DriveWithDisks(const std::filesystem::path& controlDisk,
                     const std::filesystem::path& dataDisk);

}  // namespace litvis
