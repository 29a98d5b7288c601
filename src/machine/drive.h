#pragma once
// Drive B: and the disks that go into it. A disk is a folder on the host or
// an image file (see disks/disk.h). The drive keeps the swap and the rules
// for "b:" names: the name must be on drive B:, may use "\" or "/" for a
// subfolder of the disk, and may not climb above the disk's root with "..".
// Finding the file, letter case and links are the disk's business.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/disk.h"
#include "machine/run_time_error.h"
#include "machine/sequential_file.h"

namespace litvis {

class Drive {
 public:
  // The disk at `disk` serves as both disks; a path that holds two disks
  // (an image file of two) gives the control disk and then the data disk.
  explicit Drive(std::filesystem::path disk);
  // The control disk is in the drive until SwapToDataDisk.
  Drive(std::filesystem::path controlDisk, std::filesystem::path dataDisk);
  // The same from disks already open.
  explicit Drive(std::unique_ptr<Disk> disk);
  Drive(std::unique_ptr<Disk> controlDisk, std::unique_ptr<Disk> dataDisk);

  // The user has put the data disk in.
  void SwapToDataDisk() { dataDiskIn_ = true; }

  // Opens a file for sequential input. Raises "Bad file name" for a name that
  // is not on drive B: or would leave the disk, "Disk not ready" when the
  // disk cannot be read at all, "File not found" when the file is missing or
  // cannot be read; the host's reason goes with the error as its detail.
  SequentialFile OpenInput(std::string_view name) const;

 private:
  // A disk slot: the disk, or why there is none. A path that is no disk is
  // reported when the program first reads from it, as an empty drive was.
  struct Slot {
    std::shared_ptr<Disk> disk;
    ErrorKind error = ErrorKind::kDiskNotReady;
    std::string detail;
  };
  static std::vector<Slot> SlotsAt(const std::filesystem::path& path);

  Slot control_;
  Slot data_;
  bool dataDiskIn_ = false;
};

// The components of a "b:" name, "." and ".." resolved. Raises "Bad file
// name" (with `name` as where) for a name not on drive B:, a NUL byte, no
// file name at all, or ".." above the root.
std::vector<std::string> SplitDriveName(std::string_view name);

}  // namespace litvis
