/*
 * Gives read access to the files under one root folder, by names relative to it. The root is
 * opened once, and its descriptor, held for the object's life, is the starting point of each later
 * lookup, so renaming the folder meanwhile does not redirect them. Read and IsFile first tidy the
 * name with Normalise and then open it beneath that descriptor; Files walks the tree and returns
 * names in the form Read takes.
 */
#include "diskmaker/library_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "diskmaker/make_disk_error.h"
#include "host/host_io.h"

namespace litvis {

namespace {

// The name with "." and empty parts dropped and ".." taken back within it,
// or an explanation of why it cannot name a file inside the folder. The
// opening below refuses the same names again whatever the folder holds;
// this first look gives the message that says what is wrong.
std::string Normalise(std::string_view relative, std::string& problem) {
  // An empty `problem` is the callers' sign of success, so it must come in empty and each refusal
  // must set it.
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
  // `<=` lets the part after a final slash be looked at; it is empty and dropped, so "a/" becomes
  // "a".
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    // This works on the text alone: "a/../b" is "b" whether or not "a" exists, while "a/../../b"
    // finds no part left to take back and is refused.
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
    throw MakeDiskError("--library " + root + " is no folder" +
                        (folder.reason.empty() ? "" : " (" + folder.reason + ")"));
  }
  // Ownership passes to this object here, and the destructor closes the descriptor.
  fd_ = folder.fd.Release();
}

LibraryFolder::~LibraryFolder() {
  if (fd_ >= 0) close(fd_);
}

std::string LibraryFolder::Read(std::string_view relative) const {
  // Messages show the name as the caller wrote it, not the tidied one.
  const std::string shown(relative);
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) throw MakeDiskError(shown + " " + problem);
  OpenResult file = OpenBeneath(fd_, normal, OpenKind::kRegularFile);
  switch (file.status) {
    case OpenStatus::kOpened:
      break;
    case OpenStatus::kMissing:
      throw MakeDiskError("no such file " + shown);
    case OpenStatus::kLeavesRoot:
      throw MakeDiskError(shown + " leads out of the --library folder");
    case OpenStatus::kWrongKind:
      throw MakeDiskError(shown + " is not a plain file");
    case OpenStatus::kFailed:
      throw MakeDiskError("cannot read " + shown + ": " + file.reason);
  }
  std::string bytes;
  struct stat info {};
  // The size is only a hint to save reallocations. The loop reads until the end, so a failed fstat
  // or a file that changes length does no harm to the result.
  if (fstat(file.fd.Get(), &info) == 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = read(file.fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw MakeDiskError("cannot read " + shown + ": " + std::strerror(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Every failure gives false, a refused name and a file that may not be opened included; Read is
// the one that tells why.
bool LibraryFolder::IsFile(std::string_view relative) const {
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) return false;
  return OpenBeneath(fd_, normal, OpenKind::kRegularFile).status == OpenStatus::kOpened;
}

std::vector<std::string> LibraryFolder::Files() const {
  std::vector<std::string> found;
  // Links are never followed: a folder is entered only when it is one.
  std::function<void(int, const std::string&)> walk = [&](int dirFd, const std::string& prefix) {
    std::error_code error;
    for (const std::string& name : FolderEntries(dirFd, error)) {
      struct stat info {};
      // An entry that cannot be looked at, such as one just deleted, is passed over. A link is
      // neither a regular file nor a folder here, so it is not listed.
      if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(info.st_mode)) found.push_back(prefix + name);
      if (S_ISDIR(info.st_mode)) {
        // The entry may have changed since the look above, so the opening decides whether it is
        // entered. Each level keeps its folder open while its subfolders are walked.
        OpenResult sub = OpenBeneathByWalk(dirFd, name, OpenKind::kFolder);
        if (sub.status == OpenStatus::kOpened) walk(sub.fd.Get(), prefix + name + "/");
      }
    }
  };
  walk(fd_, "");
  // Sorted by byte value, so the result does not depend on the host's listing order: "B" comes
  // before "a", and "a.txt" before "a/x".
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace litvis
