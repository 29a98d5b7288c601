#include "export/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

OutputFolder OutputFolder::Open(const fs::path& folder) {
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
  return out;
}

bool OutputFolder::Holds(const std::string& name) const {
  struct stat info {};
  return fstatat(fd_.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void OutputFolder::Write(const std::string& name, std::string_view bytes, Overwrite mode) const {
  const fs::path path = path_ / name;
  std::error_code error;
  PendingFile file = PendingFile::Create(fd_.Get(), name, error);
  if (!file.Valid()) Fail(path, "cannot write: " + error.message());
  // Files others may read, as a plain created file would be.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(file.Fd(), 0666 & ~mask);
  if (!WriteAll(file.Fd(), bytes, error)) Fail(path, "cannot write: " + error.message());
  const bool published =
      mode == Overwrite::kReplace ? file.PublishReplacing(error) : file.Publish(error);
  if (!published) {
    // Publish refuses a name taken even by a file that appeared since the
    // run began: nothing is overwritten.
    Fail(path, error == std::errc::file_exists ? "exists already; use --replace to overwrite it"
                                               : "cannot write: " + error.message());
  }
}

}  // namespace litvis
