#pragma once
// Drive B: and the disks that go into it. A disk is a folder on the host.
// "b:" names resolve inside the folder of the disk now in the drive, match
// case-insensitively, and may use "\" or "/" for a subfolder of the disk. A
// name that would leave the disk is refused and nothing outside is opened.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/sequential_file.h"

namespace litvis {

class Drive {
 public:
  // One folder serves as both disks.
  explicit Drive(std::filesystem::path disk);
  // The control disk is in the drive until SwapToDataDisk.
  Drive(std::filesystem::path controlDisk, std::filesystem::path dataDisk);

  // The user has put the data disk in.
  void SwapToDataDisk();
  const std::filesystem::path& CurrentDisk() const { return current_; }

  // Opens a file for sequential input. Raises "Bad file name" for a name that
  // is not on drive B: or would leave the disk, "Disk not ready" when the
  // disk's folder is missing, "File not found" when the file is.
  SequentialFile OpenInput(std::string_view name) const;

  // The host path of a file on the disk now in the drive, resolved with the
  // same rules; empty when it does not exist.
  std::filesystem::path Resolve(std::string_view name) const;

 private:
  std::filesystem::path current_;
  std::filesystem::path data_;
};

}  // namespace litvis
