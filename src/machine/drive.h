#pragma once
// Drive B: and the disks that go into it. The host opens the disks (a
// folder or an image file, host/disks/) and gives them to the drive, so
// that the machine never opens a host path itself. The drive keeps the swap
// and the rules for "b:" names: the name must be on drive B:, may use "\"
// or "/" for a subfolder of the disk, and may not climb above the disk's
// root with "..". Finding the file, letter case and links are the disk's
// business.

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/disk.h"
#include "machine/run_time_error.h"
#include "machine/sequential_file.h"

namespace litvis {

// A disk as the host put it into the drive: the disk, or, for a path that
// is no disk, the error the program meets when it first reads from it, as
// it would meet an empty drive.
struct InsertedDisk {
  template <typename OpenDisk>
    requires std::derived_from<OpenDisk, Disk>
  InsertedDisk(std::unique_ptr<OpenDisk> opened) : disk(std::move(opened)) {}
  InsertedDisk(ErrorKind kind, std::string why) : error(kind), detail(std::move(why)) {}

  std::shared_ptr<Disk> disk;
  ErrorKind error = ErrorKind::kDiskNotReady;
  std::string detail;
};

class Drive {
 public:
  // One disk serves as both.
  explicit Drive(InsertedDisk disk);
  // The control disk is in the drive until SwapToDataDisk.
  Drive(InsertedDisk controlDisk, InsertedDisk dataDisk);

  // The user has put the data disk in.
  void SwapToDataDisk() { dataDiskIn_ = true; }

  // Opens a file for sequential input. Raises "Bad file name" for a name that
  // is not on drive B: or would leave the disk, "Disk not ready" when the
  // disk cannot be read at all, "File not found" when the file is missing or
  // cannot be read; the host's reason goes with the error as its detail.
  SequentialFile OpenInput(std::string_view name) const;

 private:
  InsertedDisk control_;
  InsertedDisk data_;
  bool dataDiskIn_ = false;
};

// The components of a "b:" name, "." and ".." resolved. Raises "Bad file
// name" (with `name` as where) for a name not on drive B:, a NUL byte, no
// file name at all, or ".." above the root.
std::vector<std::string> SplitDriveName(std::string_view name);

}  // namespace litvis
