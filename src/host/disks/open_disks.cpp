/*
 * Turns a host path into the disks of a Drive. OpenDisks tries the path as a folder, then as an
 * image file, and throws when it is neither; InsertDisks turns that throw into an inserted disk
 * carrying the error, so DriveWithDisks gets at least one entry for whatever path it is given.
 */
#include "host/disks/open_disks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/disks/folder_disk.h"
#include "host/disks/image_disk.h"
#include "host/host_io.h"
#include "machine/run_time_error.h"

namespace litvis {

std::vector<std::unique_ptr<Disk>> OpenDisks(const std::filesystem::path& path) {
  const std::string where = path.string();
  OpenResult folder = OpenFolder(path);
  std::vector<std::unique_ptr<Disk>> disks;
  if (folder.status == OpenStatus::kOpened) {
    disks.push_back(std::make_unique<FolderDisk>(std::move(folder.fd), path));
    return disks;
  }
  struct stat st {};
  // A path that runs through a file, such as file/x, is also reported as the wrong kind; stat then
  // fails and the throw at the end gives the folder's reason.
  if (folder.status == OpenStatus::kWrongKind && ::stat(path.c_str(), &st) == 0) {
    // A regular file is a floppy-disk image of one disk or several.
    if (S_ISREG(st.st_mode)) return OpenImageDisks(path);
    const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO (named pipe)"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "no folder and no file";
    throw RunTimeError(ErrorKind::kDiskNotReady, where,
                       std::string(kind) +
                           ", not a disk: a disk is a folder or a floppy-disk image file");
  }
  throw RunTimeError(ErrorKind::kDiskNotReady, where, folder.reason);
}

std::vector<InsertedDisk> InsertDisks(const std::filesystem::path& path) {
  std::vector<InsertedDisk> inserted;
  try {
    for (std::unique_ptr<Disk>& disk : OpenDisks(path)) inserted.emplace_back(std::move(disk));
  } catch (const RunTimeError& error) {
    inserted.clear();
    inserted.emplace_back(error.Kind(), error.Where() + ": " + error.Detail());
  }
  // Callers index [0] without a check, so the list must not be empty.
  if (inserted.empty()) inserted.emplace_back(ErrorKind::kDiskNotReady, path.string());
  return inserted;
}

Drive DriveWithDisks(const std::filesystem::path& disk) {
  std::vector<InsertedDisk> disks = InsertDisks(disk);
  // A single disk goes in alone; from a longer list the first two are taken and the others
  // dropped.
  if (disks.size() == 1) return Drive(std::move(disks[0]));
  return Drive(std::move(disks[0]), std::move(disks[1]));
}

Drive DriveWithDisks(const std::filesystem::path& controlDisk,
                     const std::filesystem::path& dataDisk) {
  // Both temporary lists live until the Drive is built, so moving out of their first elements is
  // valid.
  return Drive(std::move(InsertDisks(controlDisk)[0]), std::move(InsertDisks(dataDisk)[0]));
}

}  // namespace litvis
