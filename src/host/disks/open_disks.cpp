#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/disks/folder_disk.h"
#include "host/disks/image_disk.h"
#include "host/host_io.h"
#include "machine/disk.h"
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
  if (folder.status == OpenStatus::kWrongKind && ::stat(path.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    // A regular file is a floppy-disk image of one disk or several.
    return OpenImageDisks(path);
  }
  throw RunTimeError(ErrorKind::kDiskNotReady, where, folder.reason);
}

}  // namespace litvis
