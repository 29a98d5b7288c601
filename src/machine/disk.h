#pragma once
// The disks that go into drive B:, as the machine sees them. The host opens
// them (a folder on the host or a floppy-disk image file, host/disks/) and
// hands them to the Drive, which keeps only the swap and the "b:" name rules
// and asks the disk in the drive for a file by its components.
//
// Order of calls: the host opens every disk at start-up; then Open for every
// file the program reads; a DiskFile is read to its end with Read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace litvis {

// A file open on a disk, read a block at a time so that no file is ever
// held whole in memory.
class DiskFile {
 public:
  virtual ~DiskFile() = default;
  // Fills the front of `buffer` and returns how many bytes it took; 0 at the
  // end of the file. A read fault raises RunTimeError(kDiskNotReady, where).
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
};

class Disk {
 public:
  virtual ~Disk() = default;
  // Opens the file at `components` (the path on the disk split at "\" and
  // "/", "." and ".." already resolved, none empty), matching names as the
  // disk's own file system does. Returns nullptr when there is no such file.
  // Raises RunTimeError with `where` for a name that leads off the disk
  // (kBadFileName), a damaged disk (kDiskNotReady) or a file that exists but
  // cannot be read (kFileNotFound); the error's host detail says why.
  virtual std::unique_ptr<DiskFile> Open(const std::vector<std::string>& components,
                                         const std::string& where) const = 0;
  // How to name the disk in a message: its host path, and for one disk of
  // several in an image file, which one.
  virtual std::string Describe() const = 0;
};

}  // namespace litvis
