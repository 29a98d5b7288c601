/*
 * Checks "b:" names and opens files on whichever of two disk slots is in the drive. Each
 * constructor fills both the control and the data slot, and the swap flag decides which one
 * OpenInput reads. A path that cannot be opened as a disk leaves its error in the slot, to be
 * raised by OpenInput.
 */
#include "machine/drive.h"

#include "machine/run_time_error.h"

namespace fs = std::filesystem;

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
  // Ends the current component. For "b:\a\..\c" the leading separator adds nothing, "a" is pushed,
  // ".." takes it off again, and the result is just "c".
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
  // The last component has no separator after it to end it.
  flush();
  // Reached by "b:" alone and by names that cancel out, such as "b:a\..".
  if (parts.empty()) throw RunTimeError(ErrorKind::kBadFileName, where);
  return parts;
}

// The result holds at least one slot, which lets the constructors take element 0 unchecked.
std::vector<Drive::Slot> Drive::SlotsAt(const fs::path& path) {
  std::vector<Slot> slots;
  try {
    for (std::unique_ptr<Disk>& disk : OpenDisks(path)) {
      slots.push_back(Slot{std::shared_ptr<Disk>(std::move(disk)), ErrorKind::kDiskNotReady, {}});
    }
  } catch (const RunTimeError& error) {
    slots.clear();
    // The disk path goes into the detail because OpenInput raises the error with the requested
    // file name as its place.
    slots.push_back(Slot{nullptr, error.Kind(), error.Where() + ": " + error.Detail()});
  }
  if (slots.empty()) slots.push_back(Slot{nullptr, ErrorKind::kDiskNotReady, path.string()});
  return slots;
}

Drive::Drive(fs::path disk) {
  std::vector<Slot> slots = SlotsAt(disk);
  control_ = slots[0];
  // With a single disk both slots share it, so the swap changes nothing; disks after the second
  // are ignored.
  data_ = slots.size() > 1 ? slots[1] : slots[0];
}

Drive::Drive(fs::path controlDisk, fs::path dataDisk)
    : control_(SlotsAt(controlDisk)[0]), data_(SlotsAt(dataDisk)[0]) {}

Drive::Drive(std::unique_ptr<Disk> disk) {
  control_.disk = std::shared_ptr<Disk>(std::move(disk));
  data_ = control_;
}

Drive::Drive(std::unique_ptr<Disk> controlDisk, std::unique_ptr<Disk> dataDisk) {
  control_.disk = std::shared_ptr<Disk>(std::move(controlDisk));
  data_.disk = std::shared_ptr<Disk>(std::move(dataDisk));
}

SequentialFile Drive::OpenInput(std::string_view name) const {
  const std::string where(name);
  // The name is checked before the slot, so a bad name is reported as such even when there is no
  // disk.
  const std::vector<std::string> components = SplitDriveName(name);
  const Slot& current = dataDiskIn_ ? data_ : control_;
  if (!current.disk) throw RunTimeError(current.error, where, current.detail);
  std::unique_ptr<DiskFile> file = current.disk->Open(components, where);
  if (!file) throw RunTimeError(ErrorKind::kFileNotFound, where);
  return SequentialFile(where, std::move(file));
}

}  // namespace litvis
