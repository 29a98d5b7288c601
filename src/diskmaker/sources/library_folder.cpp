/*
 * Gives access to the files of one folder, held either on disk or in memory. A name is first
 * brought to a normal form, then looked up in the map or opened beneath the folder's descriptor.
 * Opening a file raises an error that says what is wrong, whereas the probing and listing calls
 * answer a bad name with false, no value or an empty list. The full listing is made once under a
 * lock and then shared; the other listings are made afresh at each call.
 */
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
  // Success is told by `problem` staying empty, so callers pass in an empty string and test it
  // before using the result. "a/./b//c/../d" becomes "a/b/d".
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
      // Judged at each step and not at the end: "../a" and "a/../../b" are refused as soon as ".."
      // finds nothing to take back.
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
  // Names such as "." or "a/.." are left with no parts: they mean the folder itself.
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

// Leaves memory_ unset, which is how the other methods know to go through the descriptor.
LibraryFolder::LibraryFolder(const std::string& root) : root_(root) {
  OpenResult folder = OpenFolder(root);
  if (folder.status != OpenStatus::kOpened) {
    throw SourceError("--library " + root + " is no folder" +
                      (folder.reason.empty() ? "" : " (" + folder.reason + ")"));
  }
  fd_ = std::move(folder.fd);
}

namespace {

// The files of `files` under the folder `prefix` ("" or ending in '/'),
// and with `direct` only those directly in it.
std::vector<std::string> MemoryFilesUnder(const MemoryFiles& files, const std::string& prefix,
                                          bool direct) {
  std::vector<std::string> found;
  // The map is sorted, so names sharing a prefix stand together: the search jumps to the first and
  // stops at the first that differs. The slash ending the prefix matters, since "a" alone would
  // also take in "ab/x". The result is already in order.
  for (auto it = files.lower_bound(prefix); it != files.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    // For the prefix "a/", "a/b" is kept and "a/c/d" is skipped because of its further slash.
    if (direct && it->first.find('/', prefix.size()) != std::string::npos) continue;
    found.push_back(it->first);
  }
  return found;
}

// A folder in memory exists only through the files beneath it, so an empty one cannot be
// represented.
bool MemoryHoldsFolder(const MemoryFiles& files, const std::string& normal) {
  return !MemoryFilesUnder(files, normal + "/", false).empty();
}

}  // namespace

LibraryFolder::LibraryFolder(std::string name, MemoryFiles files)
    : root_(std::move(name)), memory_(std::move(files)) {
  // Held as a folder on disk would list them: by normal names, so that a
  // name the readers build ("a/./b") finds the file it means.
  MemoryFiles normal;
  for (auto& [path, bytes] : *memory_) {
    std::string problem;
    std::string key = Normalise(path, problem);
    if (!problem.empty()) throw SourceError(path + " " + problem);
    // When two names have the same normal form, the later in map order wins: "a/./b" sorts before
    // "a/b", so the bytes of "a/b" stay.
    normal[std::move(key)] = std::move(bytes);
  }
  memory_ = std::move(normal);
}

LibraryFile LibraryFolder::Open(std::string_view relative) const {
  const std::string shown(relative);
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) throw SourceError(shown + " " + problem);
  if (memory_) {
    const auto found = memory_->find(normal);
    if (found != memory_->end()) return LibraryFile(found->second, shown);
    // Tells a folder from a missing name, so that memory and disk give the same message.
    if (MemoryHoldsFolder(*memory_, normal)) throw SourceError(shown + " is not a plain file");
    throw SourceError("no such file " + shown);
  }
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
  // The size is asked of the open descriptor, not of the path, so it belongs to the file that will
  // be read even if the name is replaced meanwhile.
  if (fstat(file.fd.Get(), &info) != 0)
    throw SourceError("cannot read " + shown + ": " + std::strerror(errno));
  return LibraryFile(std::move(file.fd), shown, static_cast<std::uint64_t>(info.st_size));
}

std::optional<std::string> LibraryFolder::Head(std::string_view relative,
                                               std::size_t size) const {
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) return std::nullopt;
  if (memory_) {
    const auto found = memory_->find(normal);
    if (found == memory_->end()) return std::nullopt;
    return found->second->substr(0, size);
  }
  OpenResult file = OpenBeneath(fd_.Get(), normal, OpenKind::kRegularFile);
  if (file.status != OpenStatus::kOpened) return std::nullopt;
  // The size may be given as 0 because only Read is used here, and on a descriptor it does not
  // consult the size.
  LibraryFile opened(std::move(file.fd), std::string(relative), 0);
  std::string head(size, '\0');
  std::size_t got = 0;
  try {
    // A read may return less than was asked, so it is repeated until the buffer is full or the
    // file ends.
    while (got < size) {
      const std::size_t n = opened.Read(head.data() + got, size - got);
      if (n == 0) break;
      got += n;
    }
  } catch (const SourceError&) {
    return std::nullopt;
  }
  // Cuts off the zero padding when the file was shorter. An empty file therefore gives an empty
  // string, which differs from no value.
  head.resize(got);
  return head;
}

std::size_t LibraryFile::Read(char* into, std::size_t size) {
  if (bytes_) {
    // The position advances only by what was copied, so it cannot pass the end and the subtraction
    // cannot wrap.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_->size() - position_));
    std::memcpy(into, bytes_->data() + position_, n);
    position_ += n;
    return n;
  }
  while (true) {
    const ssize_t n = read(fd_.Get(), into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A read interrupted by a signal is tried again; other errors are raised. A short count is
    // returned as it is, so callers who need more must call again.
    if (errno != EINTR) throw SourceError("cannot read " + name_ + ": " + std::strerror(errno));
  }
}

// Matters only to Read, since ReadAt takes its own offset.
void LibraryFile::Rewind() {
  if (bytes_) {
    position_ = 0;
    return;
  }
  if (lseek(fd_.Get(), 0, SEEK_SET) != 0)
    throw SourceError("cannot read " + name_ + ": " + std::strerror(errno));
}

void LibraryFile::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (bytes_) {
    // Compared by subtraction, as offset + size could wrap; the first test makes the subtraction
    // valid. In a 10-byte file, 4 bytes at offset 8 are refused because only 2 remain.
    if (offset > bytes_->size() || size > bytes_->size() - offset)
      throw SourceError(name_ + ": ends at byte " + std::to_string(bytes_->size()) + " of " +
                        std::to_string(offset + size) + " it must hold");
    std::memcpy(into, bytes_->data() + offset, size);
    return;
  }
  std::size_t got = 0;
  while (got < size) {
    // pread leaves the descriptor's position alone, so calls to ReadAt do not disturb a sequence
    // of Reads.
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
  // A file of exactly the limit still passes.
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
  if (memory_) return memory_->count(normal) > 0;
  // Answered by really opening the file, so the same rules apply as in Open.
  return OpenBeneath(fd_.Get(), normal, OpenKind::kRegularFile).status == OpenStatus::kOpened;
}

bool LibraryFolder::IsFolder(std::string_view relative) const {
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) return false;
  if (memory_) return MemoryHoldsFolder(*memory_, normal);
  return OpenBeneath(fd_.Get(), normal, OpenKind::kFolder).status == OpenStatus::kOpened;
}

namespace {

// Every regular file beneath `dirFd`, named from `prefix`; links are never
// followed: a folder is entered only when it is one.
void Walk(int dirFd, const std::string& prefix, std::vector<std::string>& found) {
  std::error_code error;
  for (const std::string& name : FolderEntries(dirFd, error)) {
    struct stat info {};
    // Without following links, a link is reported as a link, so it passes neither test below. An
    // entry that has vanished since the listing is skipped.
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) found.push_back(prefix + name);
    if (S_ISDIR(info.st_mode)) {
      // Opened from the parent's descriptor, not by a full path. Each level keeps its descriptor
      // open while the levels below it are walked. The names are gathered unsorted, and callers
      // sort them.
      OpenResult sub = OpenBeneathByWalk(dirFd, name, OpenKind::kFolder);
      if (sub.status == OpenStatus::kOpened) Walk(sub.fd.Get(), prefix + name + "/", found);
    }
  }
}

}  // namespace

const std::vector<std::string>& LibraryFolder::Files() const {
  // Held through the whole listing, so a second thread waits and then finds it done. Once listed_
  // is set the list no longer changes, which is why a reference to it can be used after the lock
  // is released.
  const std::lock_guard lock(listing_);
  if (listed_) return files_;
  if (memory_) {
    files_ = MemoryFilesUnder(*memory_, "", false);
    listed_ = true;
    return files_;
  }
  Walk(fd_.Get(), "", files_);
  std::sort(files_.begin(), files_.end());
  listed_ = true;
  return files_;
}

std::vector<std::string> LibraryFolder::FilesUnder(std::string_view relative) const {
  // Normalise would refuse the empty name, so it is handled first, with a copy of the remembered
  // list.
  if (relative.empty()) return Files();
  std::vector<std::string> found;
  std::string problem;
  const std::string normal = Normalise(relative, problem);
  if (!problem.empty()) return found;
  if (memory_) return MemoryFilesUnder(*memory_, normal + "/", false);
  OpenResult sub = OpenBeneath(fd_.Get(), normal, OpenKind::kFolder);
  if (sub.status != OpenStatus::kOpened) return found;
  // The prefix keeps paths relative to the library folder: "x.sli" in "lib" is listed as
  // "lib/x.sli".
  Walk(sub.fd.Get(), normal + "/", found);
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> LibraryFolder::FilesIn(std::string_view relative) const {
  std::vector<std::string> found;
  if (memory_) {
    if (relative.empty()) return MemoryFilesUnder(*memory_, "", true);
    std::string problem;
    const std::string normal = Normalise(relative, problem);
    return problem.empty() ? MemoryFilesUnder(*memory_, normal + "/", true) : found;
  }
  std::string prefix;
  // Owns the subfolder's descriptor until the function returns. dirFd is only a borrowed number,
  // so `opened` must outlive the loop below.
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
    // As in Walk, links are not followed, so a link to a regular file is left out.
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      found.push_back(prefix + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace litvis
