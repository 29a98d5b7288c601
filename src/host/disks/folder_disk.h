#pragma once
// A disk that is a folder on the host. Names match case-insensitively, as on
// the original file system, and every file is opened from a descriptor of
// the folder taken when the disk went in: a link that leads off the disk is
// refused, never followed, and the object checked is the object read.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host_io.h"
#include "machine/disk.h"

namespace litvis {

class FolderDisk : public Disk {
 public:
  // Takes the already opened folder `root`, named `path` in messages.
  FolderDisk(UniqueFd root, std::filesystem::path path);

  std::unique_ptr<DiskFile> Open(const std::vector<std::string>& components,
                                 const std::string& where) const override;
  std::string Describe() const override { return path_.string(); }

 private:
  UniqueFd root_;
  std::filesystem::path path_;
};

}  // namespace litvis
