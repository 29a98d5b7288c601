#include "export/output_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace litvis {

namespace {

[[noreturn]] void Fail(const fs::path& path, const std::string& why) {
  throw std::runtime_error(path.string() + ": " + why);
}

}  // namespace

void PrepareOutputFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) Fail(folder, "is not a folder");
  fs::create_directories(folder, ec);
  if (ec) Fail(folder, "cannot make the folder: " + ec.message());
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    Fail(folder, std::string("cannot write into the folder: ") + std::strerror(errno));
  }
}

void WriteWholeFile(const fs::path& path, std::string_view bytes, Overwrite mode) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) Fail(path, std::string("cannot write: ") + std::strerror(errno));
  const std::string temporary(name.data());
  const auto giveUp = [&](const std::string& why) {
    close(fd);
    unlink(temporary.c_str());
    Fail(path, why);
  };
  // Files others may read, as a plain created file would be.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) giveUp(std::string("cannot write: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    Fail(path, std::string("cannot write: ") + std::strerror(error));
  }
  if (mode == Overwrite::kReplace) {
    // Replacing a name by rename makes the file system write the new file's
    // data out before the rename returns; exchanging the two names and then
    // removing the old file under the temporary name is just as safe for a
    // reader (the name always holds one whole file) and waits for nothing.
    if (::syscall(SYS_renameat2, AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(),
                  RENAME_EXCHANGE) == 0) {
      if (unlink(temporary.c_str()) == 0) return;
      // What stood at the name was no file (a folder): put it back, as a
      // rename over it would have refused.
      const int error = errno;
      ::syscall(SYS_renameat2, AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(),
                RENAME_EXCHANGE);
      unlink(temporary.c_str());
      Fail(path, std::string("cannot write: ") + std::strerror(error == EISDIR ? EISDIR : error));
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
      const int error = errno;
      unlink(temporary.c_str());
      Fail(path, std::string("cannot write: ") + std::strerror(error));
    }
    return;
  }
  // A link fails when the name is taken, even by a file that appeared
  // since the run began: nothing is overwritten.
  if (link(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    Fail(path, error == EEXIST ? "exists already; use --replace to overwrite it"
                               : std::string("cannot write: ") + std::strerror(error));
  }
  unlink(temporary.c_str());
}

}  // namespace litvis
