#include "host/disks/folder_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/run_time_error.h"
#include "text/ascii.h"

namespace litvis {

namespace {

class FolderFile : public DiskFile {
 public:
  FolderFile(UniqueFd fd, std::string where) : fd_(std::move(fd)), where_(std::move(where)) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_.Get(), buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      throw RunTimeError(ErrorKind::kDiskNotReady, where_, std::strerror(errno));
    }
  }

 private:
  UniqueFd fd_;
  std::string where_;
};

// Turns a failed open into the machine's error, or nullptr for "no such
// file" so that the drive reports it as the machine did.
[[noreturn]] void Refuse(const OpenResult& result, const std::string& where) {
  if (result.status == OpenStatus::kLeavesRoot) {
    throw RunTimeError(ErrorKind::kBadFileName, where, result.reason);
  }
  // A folder, a device or a file the user may not read is no file the
  // program can take: the machine only knew "File not found" for those.
  throw RunTimeError(ErrorKind::kFileNotFound, where, result.reason);
}

}  // namespace

FolderDisk::FolderDisk(UniqueFd root, std::filesystem::path path)
    : root_(std::move(root)), path_(std::move(path)) {}

std::unique_ptr<DiskFile> FolderDisk::Open(const std::vector<std::string>& components,
                                           const std::string& where) const {
  // Find the host name of each component: the exact name if there is one,
  // otherwise the first entry that differs only in letter case. Matching
  // only picks names; the open below resolves them again beneath the root,
  // so a folder swapped for a link meanwhile still cannot lead off the disk.
  std::string relative;
  for (const std::string& component : components) {
    if (component.find('/') != std::string::npos) {
      throw RunTimeError(ErrorKind::kBadFileName, where);
    }
    OpenResult folder;
    int folderFd = root_.Get();
    if (!relative.empty()) {
      folder = OpenBeneath(root_.Get(), relative, OpenKind::kFolder);
      if (folder.status == OpenStatus::kMissing || folder.status == OpenStatus::kWrongKind) {
        return nullptr;
      }
      if (folder.status != OpenStatus::kOpened) Refuse(folder, where);
      folderFd = folder.fd.Get();
    }
    std::string name;
    struct stat st {};
    if (::fstatat(folderFd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      name = component;
    } else {
      std::error_code error;
      for (const std::string& entry : FolderEntries(folderFd, error)) {
        if (EqualsIgnoringAsciiCase(entry, component)) {
          name = entry;
          break;
        }
      }
      if (error && name.empty()) {
        throw RunTimeError(ErrorKind::kFileNotFound, where, error.message());
      }
      if (name.empty()) return nullptr;
    }
    if (!relative.empty()) relative += '/';
    relative += name;
  }

  OpenResult file = OpenBeneath(root_.Get(), relative, OpenKind::kRegularFile);
  if (file.status == OpenStatus::kMissing) return nullptr;
  if (file.status != OpenStatus::kOpened) Refuse(file, where);
  return std::make_unique<FolderFile>(std::move(file.fd), where);
}

}  // namespace litvis
