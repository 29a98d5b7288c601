#include "export/output_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "export/export_text.h"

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

std::string SafeFileStem(const CatalogEntry& entry, int number) {
  return SafeFileStem(WithoutPadding(entry.sample.sampleId.View()), number);
}

std::string SafeFileStem(std::string_view given, int number) {
  std::string id(given);
  for (char& c : id) {
    const auto u = static_cast<unsigned char>(c);
    const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                      c == '-' || c == '_' || c == '.';
    if (!keep) c = '_';
  }
  // Runs of replaced bytes (a double-byte character) read better as one.
  id.erase(std::unique(id.begin(), id.end(), [](char a, char b) { return a == '_' && b == '_'; }),
           id.end());
  while (!id.empty() && id.front() == '.') id.erase(id.begin());
  if (id.empty()) id = "entry";
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%03d-", number);
  return prefix + id;
}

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

PendingFile OutputFolder::Begin(const std::string& name) const {
  if (fault_) fault_(name);
  std::error_code error;
  // The temporary file is removed by the PendingFile on every way out but
  // success.
  PendingFile file = PendingFile::Create(fd_.Get(), name, error);
  if (!file.Valid()) Fail(path_ / name, "cannot write: " + error.message());
  // Files others may read, as a plain created file would be.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(file.Fd(), 0666 & ~mask);
  return file;
}

std::string OutputFolder::TemporaryPath(const PendingFile& file) const {
  return "/proc/self/fd/" + std::to_string(fd_.Get()) + "/" + file.TemporaryName();
}

void OutputFolder::Write(const std::string& name, std::string_view bytes, Overwrite mode) const {
  PendingFile file = Begin(name);
  std::error_code error;
  if (!WriteAll(file.Fd(), bytes, error)) Fail(path_ / name, "cannot write: " + error.message());
  Publish(file, name, mode);
}

void OutputFolder::Publish(PendingFile& file, const std::string& name, Overwrite mode) const {
  const fs::path path = path_ / name;
  const int dir = fd_.Get();
  const std::string temporary = file.TemporaryName();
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
