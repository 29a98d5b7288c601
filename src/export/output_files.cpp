#include "export/output_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace litvis {

namespace {

[[noreturn]] void Fail(const fs::path& path, const std::string& why) {
  throw std::runtime_error(path.string() + ": " + why);
}

bool Exchange(int dirFd, const std::string& a, const std::string& b) {
  return ::syscall(SYS_renameat2, dirFd, a.c_str(), dirFd, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

OutputFolder OutputFolder::Open(const fs::path& folder, Fault fault) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) Fail(folder, "is not a folder");
  fs::create_directories(folder, ec);
  if (ec) Fail(folder, "cannot make the folder: " + ec.message());
  OpenResult opened = OpenFolder(folder);
  if (opened.status == OpenStatus::kWrongKind) Fail(folder, "is not a folder");
  if (opened.status != OpenStatus::kOpened) Fail(folder, "cannot open the folder: " + opened.reason);
  if (faccessat(opened.fd.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    Fail(folder, std::string("cannot write into the folder: ") + std::strerror(errno));
  }
  OutputFolder out;
  out.path_ = folder;
  out.fd_ = std::move(opened.fd);
  out.fault_ = std::move(fault);
  return out;
}

bool OutputFolder::Holds(const std::string& name) const {
  struct stat info {};
  return fstatat(fd_.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void OutputFolder::Write(const std::string& name, std::string_view bytes, Overwrite mode) const {
  if (fault_) fault_(name);
  const fs::path path = path_ / name;
  const int dir = fd_.Get();
  std::error_code error;
  // The temporary file is removed by `file` on every way out but success.
  PendingFile file = PendingFile::Create(dir, name, error);
  if (!file.Valid()) Fail(path, "cannot write: " + error.message());
  const std::string temporary = file.TemporaryName();
  // Files others may read, as a plain created file would be.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(file.Fd(), 0666 & ~mask);
  if (!WriteAll(file.Fd(), bytes, error)) Fail(path, "cannot write: " + error.message());
  if (mode == Overwrite::kReplace) {
    // Replacing a name by rename makes the file system write the new file's
    // data out before the rename returns; exchanging the two names and then
    // removing the old file under the temporary name is just as safe for a
    // reader (the name always holds one whole file) and waits for nothing.
    if (Exchange(dir, temporary, name)) {
      struct stat old {};
      if (fstatat(dir, temporary.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
        // What stood at the name was no file (a folder): put it back, as a
        // rename over it would have refused.
        Exchange(dir, temporary, name);
        Fail(path, std::string("cannot write: ") + std::strerror(EISDIR));
      }
      file.Discard();  // the old file, now under the temporary name
      return;
    }
    if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
      const int renameError = errno;
      Fail(path, std::string("cannot write: ") + std::strerror(renameError));
    }
    return;  // `file` finds nothing left to remove under its name
  }
  // A link fails when the name is taken, even by a file that appeared
  // since the run began: nothing is overwritten.
  if (linkat(dir, temporary.c_str(), dir, name.c_str(), 0) != 0) {
    const int linkError = errno;
    Fail(path, linkError == EEXIST ? "exists already; use --replace to overwrite it"
                                   : std::string("cannot write: ") + std::strerror(linkError));
  }
}

}  // namespace litvis
