#pragma once
// Host file access that cannot be raced. A name is resolved from a descriptor
// of the folder it must stay inside, so the object checked is the object
// opened: a symbolic link swapped in after a check cannot lead outside, and a
// FIFO or device swapped in cannot hang the open. Files the program creates
// are created new, never through a link and never over an existing file.
//
// Also here: the one function that makes outside text (file names, messages
// holding them) safe to write to a terminal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace litvis {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  // Gives up ownership without closing.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// What OpenBeneath found at the name.
enum class OpenStatus {
  kOpened,
  // Nothing by that name (or a part of the way is no folder).
  kMissing,
  // The way leads out of the root folder: "..", an absolute name, or a
  // symbolic link whose target is outside (or, where the kernel cannot
  // resolve beneath a folder, any symbolic link).
  kLeavesRoot,
  // Something is there but not of the kind asked for: a folder, a FIFO, a
  // device, a socket where a regular file was wanted.
  kWrongKind,
  // The host refused (permission denied, I/O error, too many open files).
  kFailed,
};

enum class OpenKind { kRegularFile, kFolder };

struct OpenResult {
  UniqueFd fd;  // valid only when status is kOpened
  OpenStatus status = OpenStatus::kFailed;
  // The host's reason when not opened, for the detail of an error message.
  std::string reason;
};

// Opens `relative` ("a/b/c": no empty, "." or ".." component, not absolute)
// beneath the folder `rootFd`, read-only, close-on-exec, without becoming a
// controlling terminal and without blocking on a FIFO or device. Only an
// object of `kind` is returned open; anything else is closed again at once.
// Symbolic links are followed only while they stay beneath the root, and
// never the kernel's magic links.
OpenResult OpenBeneath(int rootFd, std::string_view relative, OpenKind kind);

// The same by walking one component at a time with O_NOFOLLOW, refusing
// every symbolic link. OpenBeneath uses it where the kernel has no openat2;
// tests call it directly so that both ways are checked on every kernel.
OpenResult OpenBeneathByWalk(int rootFd, std::string_view relative, OpenKind kind);

// Opens a folder given by host path (as the user named it, links followed).
OpenResult OpenFolder(const std::filesystem::path& path);

// The names in the folder `dirFd` ("." and ".." left out), in the order the
// host lists them. The descriptor itself is not moved.
std::vector<std::string> FolderEntries(int dirFd, std::error_code& error);

// Creates the file `name` (one component) in the folder `dirFd`, write-only,
// mode 0644 less the umask. Never follows a link at the name and never opens
// an existing file: if anything is there, even a dangling link, the result
// is invalid and `error` is EEXIST.
UniqueFd CreateNewFile(int dirFd, std::string_view name, std::error_code& error);

// Writes all of `bytes`, retrying short writes and EINTR. False with `error`
// set when the host refuses.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes, std::error_code& error);
bool WriteAll(int fd, std::string_view bytes, std::error_code& error);

// A file that appears under its final name only when complete. It is written
// under a hidden temporary name in the same folder; Publish gives it its
// final name without replacing anything already there. If it is never
// published, the temporary file is removed.
class PendingFile {
 public:
  // Creates the temporary file in `dirFd` (which must stay open while this
  // lives). Invalid with `error` set when the folder refuses.
  static PendingFile Create(int dirFd, std::string_view finalName, std::error_code& error);

  // The same, but where the file system allows it the file has no name at
  // all until it is published: a run that ends in any way before that (a
  // signal, a crash, even SIGKILL) leaves nothing behind. Elsewhere it falls
  // back to the hidden temporary name, and TemporaryName is then not empty.
  static PendingFile CreateUnnamed(int dirFd, std::string_view finalName, std::error_code& error);

  PendingFile() = default;
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  const std::string& TemporaryName() const { return tempName_; }

  // Flushes the file to the disk and links it in as `finalName` (or as the
  // name given at Create when empty). False with EEXIST when that name is
  // taken, by anything: then the file stays pending, and may be published
  // under another name. After success the file is closed.
  bool Publish(std::error_code& error, std::string_view finalName = {});
  // Removes the temporary file now.
  void Discard();

 private:
  int dirFd_ = -1;
  UniqueFd fd_;
  std::string tempName_;
  std::string finalName_;
  bool unnamed_ = false;  // made without a name; linked in by Publish
  int slot_ = -1;         // where a signal finds the hidden name to remove
};

}  // namespace litvis
