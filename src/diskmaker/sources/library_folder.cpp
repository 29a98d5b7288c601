#include "diskmaker/sources/library_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diskmaker/sources/source_error.h"
#include "host/host_io.h"

namespace litvis {

namespace {

// The name with "." and empty parts dropped and ".." taken back within it,
// or an explanation of why it cannot name a file inside the folder. The
// opening below refuses the same names again whatever the folder holds;
// this first look gives the message that says what is wrong.
std::string Normalise(std::string_view relative, std::string& problem) {
  if (relative.empty()) {
    problem = "is empty";
    return {};
  }
  if (relative.front() == '/') {
    problem = "is an absolute path; give a path inside --library";
    return {};
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) {
        problem = "leads out of the --library folder";
        return {};
      }
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) {
    problem = "is not a plain file";
    return {};
  }
  std::string normal;
  for (const std::string_view part : parts) {
    if (!normal.empty()) normal += '/';
    normal += part;
  }
  return normal;
}

}  // namespace

LibraryFolder::LibraryFolder(const std::string& root) : root_(root) {
  OpenResult folder = OpenFolder(root);
  if (folder.status != OpenStatus::kOpened) {
    throw SourceError("--library " + root + " is no folder" +
                      (folder.reason.empty() ? "" : " (" + folder.reason + ")"));
  }
  fd_ = std::move(folder.fd);
}

LibraryFile LibraryFolder::Open(std::string_view relative) const {
  const std::string shown(relative);
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) throw SourceError(shown + " " + problem);
  OpenResult file = OpenBeneath(fd_.Get(), normal, OpenKind::kRegularFile);
  switch (file.status) {
    case OpenStatus::kOpened:
      break;
    case OpenStatus::kMissing:
      throw SourceError("no such file " + shown);
    case OpenStatus::kLeavesRoot:
      throw SourceError(shown + " leads out of the --library folder");
    case OpenStatus::kWrongKind:
      throw SourceError(shown + " is not a plain file");
    case OpenStatus::kFailed:
      throw SourceError("cannot read " + shown + ": " + file.reason);
  }
  struct stat info {};
  if (fstat(file.fd.Get(), &info) != 0)
    throw SourceError("cannot read " + shown + ": " + std::strerror(errno));
  return LibraryFile(std::move(file.fd), shown, static_cast<std::uint64_t>(info.st_size));
}

std::optional<std::string> LibraryFolder::Head(std::string_view relative,
                                               std::size_t size) const {
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) return std::nullopt;
  OpenResult file = OpenBeneath(fd_.Get(), normal, OpenKind::kRegularFile);
  if (file.status != OpenStatus::kOpened) return std::nullopt;
  LibraryFile opened(std::move(file.fd), std::string(relative), 0);
  std::string head(size, '\0');
  std::size_t got = 0;
  try {
    while (got < size) {
      const std::size_t n = opened.Read(head.data() + got, size - got);
      if (n == 0) break;
      got += n;
    }
  } catch (const SourceError&) {
    return std::nullopt;
  }
  head.resize(got);
  return head;
}

std::size_t LibraryFile::Read(char* into, std::size_t size) {
  while (true) {
    const ssize_t n = read(fd_.Get(), into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw SourceError("cannot read " + name_ + ": " + std::strerror(errno));
  }
}

void LibraryFile::Rewind() {
  if (lseek(fd_.Get(), 0, SEEK_SET) != 0)
    throw SourceError("cannot read " + name_ + ": " + std::strerror(errno));
}

void LibraryFile::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd_.Get(), into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SourceError("cannot read " + name_ + ": " + std::strerror(errno));
    if (n == 0)
      throw SourceError(name_ + ": ends at byte " + std::to_string(offset + got) + " of " +
                        std::to_string(offset + size) + " it must hold");
    got += static_cast<std::size_t>(n);
  }
}

void LibraryFile::RefuseIfHuge() const {
  if (size_ > kLargestLibraryFile) {
    throw SourceError(name_ + ": " + std::to_string(size_ >> 20) +
                      " MiB, larger than any spectral library this tool reads (at most " +
                      std::to_string(kLargestLibraryFile >> 20) + " MiB)");
  }
}

bool LibraryFolder::IsFile(std::string_view relative) const {
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) return false;
  return OpenBeneath(fd_.Get(), normal, OpenKind::kRegularFile).status == OpenStatus::kOpened;
}

bool LibraryFolder::IsFolder(std::string_view relative) const {
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) return false;
  return OpenBeneath(fd_.Get(), normal, OpenKind::kFolder).status == OpenStatus::kOpened;
}

namespace {

// Every regular file beneath `dirFd`, named from `prefix`; links are never
// followed: a folder is entered only when it is one.
void Walk(int dirFd, const std::string& prefix, std::vector<std::string>& found) {
  std::error_code error;
  for (const std::string& name : FolderEntries(dirFd, error)) {
    struct stat info {};
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) found.push_back(prefix + name);
    if (S_ISDIR(info.st_mode)) {
      OpenResult sub = OpenBeneathByWalk(dirFd, name, OpenKind::kFolder);
      if (sub.status == OpenStatus::kOpened) Walk(sub.fd.Get(), prefix + name + "/", found);
    }
  }
}

}  // namespace

const std::vector<std::string>& LibraryFolder::Files() const {
  const std::lock_guard lock(listing_);
  if (listed_) return files_;
  Walk(fd_.Get(), "", files_);
  std::sort(files_.begin(), files_.end());
  listed_ = true;
  return files_;
}

std::vector<std::string> LibraryFolder::FilesUnder(std::string_view relative) const {
  if (relative.empty()) return Files();
  std::vector<std::string> found;
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) return found;
  OpenResult sub = OpenBeneath(fd_.Get(), normal, OpenKind::kFolder);
  if (sub.status != OpenStatus::kOpened) return found;
  Walk(sub.fd.Get(), normal + "/", found);
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> LibraryFolder::FilesIn(std::string_view relative) const {
  std::vector<std::string> found;
  std::string prefix;
  UniqueFd opened;
  int dirFd = fd_.Get();
  if (!relative.empty()) {
    std::string problem;
    const std::string normal = Normalise(relative, problem);
    if (!problem.empty()) return found;
    OpenResult sub = OpenBeneath(fd_.Get(), normal, OpenKind::kFolder);
    if (sub.status != OpenStatus::kOpened) return found;
    opened = std::move(sub.fd);
    dirFd = opened.Get();
    prefix = normal + "/";
  }
  std::error_code error;
  for (const std::string& name : FolderEntries(dirFd, error)) {
    struct stat info {};
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      found.push_back(prefix + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace litvis
