/*
 * Turns a "b:" name into path components and opens that file on whichever disk is current. The
 * name is checked before the disk, so a bad name is reported even when there is no disk to read.
 */
#include "machine/drive.h"

#include "machine/run_time_error.h"

namespace litvis {

std::vector<std::string> SplitDriveName(std::string_view name) {
  const std::string where(name);
  if (name.size() < 2 || (name[0] != 'b' && name[0] != 'B') || name[1] != ':') {
    throw RunTimeError(ErrorKind::kBadFileName, where);
  }
  // Split into components at either separator; ".." may not climb above the
  // disk's root folder.
  std::vector<std::string> parts;
  std::string part;
  // Empty parts and "." vanish, so "b:\A\\..\.\X" pushes A, pops it at "..", and ends as just X.
  auto flush = [&] {
    if (part == "..") {
      if (parts.empty()) throw RunTimeError(ErrorKind::kBadFileName, where);
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (std::size_t i = 2; i < name.size(); ++i) {
    const char ch = name[i];
    if (ch == '\\' || ch == '/') {
      flush();
    } else if (ch == '\0') {
      throw RunTimeError(ErrorKind::kBadFileName, where);
    } else {
      part.push_back(ch);
    }
  }
  // The last component has no separator after it to flush it.
  flush();
  if (parts.empty()) throw RunTimeError(ErrorKind::kBadFileName, where);
  return parts;
}

// Copy first, move second: control_ is declared before data_, so it is initialized first, and both
// share one Disk.
Drive::Drive(InsertedDisk disk) : control_(disk), data_(std::move(disk)) {}

Drive::Drive(InsertedDisk controlDisk, InsertedDisk dataDisk)
    : control_(std::move(controlDisk)), data_(std::move(dataDisk)) {}

SequentialFile Drive::OpenInput(std::string_view name) const {
  const std::string where(name);
  const std::vector<std::string> components = SplitDriveName(name);
  const InsertedDisk& current = dataDiskIn_ ? data_ : control_;
  if (!current.disk) throw RunTimeError(current.error, where, current.detail);
  std::unique_ptr<DiskFile> file = current.disk->Open(components, where);
  if (!file) throw RunTimeError(ErrorKind::kFileNotFound, where);
  return SequentialFile(where, std::move(file));
}

}  // namespace litvis
