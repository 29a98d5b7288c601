#include "diskmaker/library_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "diskmaker/make_disk_error.h"

namespace litvis {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// A lexical check first, for a message that says what is wrong; the opening
// itself refuses the same names again whatever the folder holds.
std::string NameProblem(std::string_view relative) {
  if (relative.empty()) return "is empty";
  if (relative.front() == '/') return "is an absolute path; give a path inside --library";
  int depth = 0;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return "leads out of the --library folder";
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return {};
}

// Walks the path one part at a time without following any link: the
// fallback for kernels without openat2.
int OpenWalking(int root, std::string_view relative, int& error) {
  int dir = dup(root);
  std::size_t start = 0;
  std::vector<int> stack;  // descriptors of the folders above, for ".."
  while (true) {
    std::size_t end = relative.find('/', start);
    const bool last = end == std::string_view::npos;
    if (last) end = relative.size();
    const std::string part(relative.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == ".") {
      if (last) break;
      continue;
    }
    if (part == "..") {
      if (stack.empty()) {
        close(dir);
        error = EXDEV;
        return -1;
      }
      close(dir);
      dir = stack.back();
      stack.pop_back();
      if (last) break;
      continue;
    }
    const int next = openat(dir, part.c_str(),
                            (last ? kOpenFlags : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW);
    if (next < 0) {
      error = errno == ELOOP ? EXDEV : errno;
      close(dir);
      for (const int fd : stack) close(fd);
      return -1;
    }
    if (last) {
      close(dir);
      for (const int fd : stack) close(fd);
      return next;
    }
    stack.push_back(dir);
    dir = next;
  }
  for (const int fd : stack) close(fd);
  error = EISDIR;
  close(dir);
  return -1;
}

}  // namespace

LibraryFolder::LibraryFolder(const std::string& root) : root_(root) {
  fd_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    throw MakeDiskError("--library " + root + " is no folder (" + std::strerror(errno) + ")");
  }
}

LibraryFolder::~LibraryFolder() {
  if (fd_ >= 0) close(fd_);
}

int LibraryFolder::Open(std::string_view relative, int& error) const {
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string name(relative);
  const long fd = syscall(SYS_openat2, fd_, name.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  error = errno;
  if (error == ENOSYS || error == EPERM) return OpenWalking(fd_, relative, error);
  return -1;
}

std::string LibraryFolder::Read(std::string_view relative) const {
  const std::string shown(relative);
  if (const std::string problem = NameProblem(relative); !problem.empty())
    throw MakeDiskError(shown + " " + problem);
  int error = 0;
  const int fd = Open(relative, error);
  if (fd < 0) {
    if (error == EXDEV || error == ELOOP)
      throw MakeDiskError(shown + " leads out of the --library folder");
    if (error == ENOENT || error == ENOTDIR) throw MakeDiskError("no such file " + shown);
    throw MakeDiskError("cannot read " + shown + ": " + std::strerror(error));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    throw MakeDiskError(shown + " is not a plain file");
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int readError = errno;
      close(fd);
      throw MakeDiskError("cannot read " + shown + ": " + std::strerror(readError));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

bool LibraryFolder::IsFile(std::string_view relative) const {
  if (!NameProblem(relative).empty()) return false;
  int error = 0;
  const int fd = Open(relative, error);
  if (fd < 0) return false;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

std::vector<std::string> LibraryFolder::Files() const {
  std::vector<std::string> found;
  std::function<void(int, const std::string&)> walk = [&](int dirFd, const std::string& prefix) {
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
      close(dirFd);
      return;
    }
    std::vector<std::string> folders;
    while (const dirent* item = readdir(dir)) {
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(info.st_mode)) found.push_back(prefix + name);
      if (S_ISDIR(info.st_mode)) folders.push_back(name);
    }
    for (const std::string& name : folders) {
      const int sub =
          openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk(sub, prefix + name + "/");
    }
    closedir(dir);
  };
  walk(dup(fd_), "");
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace litvis
