#include "host/host_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iterator>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace litvis {

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::error_code Errno(int value) { return {value, std::generic_category()}; }

std::string Reason(int value) { return std::strerror(value); }

OpenResult Failure(OpenStatus status, std::string reason) {
  OpenResult result;
  result.status = status;
  result.reason = std::move(reason);
  return result;
}

// What an errno from an open means for the caller.
OpenResult FromErrno(int value) {
  switch (value) {
    case ENOENT:
    case ENOTDIR:
      return Failure(OpenStatus::kMissing, Reason(value));
    case EXDEV:
    case ELOOP:
      return Failure(OpenStatus::kLeavesRoot, "the name leads out of its folder");
    default:
      return Failure(OpenStatus::kFailed, Reason(value));
  }
}

// Keeps `fd` only when it is of the kind asked for.
OpenResult Checked(UniqueFd fd, OpenKind kind) {
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Failure(OpenStatus::kFailed, Reason(errno));
  const bool fits = kind == OpenKind::kFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!fits) {
    return Failure(OpenStatus::kWrongKind,
                   kind == OpenKind::kFolder ? "not a folder" : "not a regular file");
  }
  if (kind == OpenKind::kRegularFile) {
    // The open did not block; reads of a regular file never do, but a clear
    // flag keeps later reads plain.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  OpenResult result;
  result.fd = std::move(fd);
  result.status = OpenStatus::kOpened;
  return result;
}

// Splits "a/b/c"; false for an absolute name or an empty, "." or ".."
// component, none of which a caller inside the root may ask for.
bool SplitRelative(std::string_view relative, std::vector<std::string>& parts) {
  if (relative.empty() || relative.front() == '/') return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (part.find('\0') != std::string_view::npos) return false;
    parts.emplace_back(part);
    start = end + 1;
  }
  return true;
}

int OpenFlags(OpenKind kind) {
  return kind == OpenKind::kFolder ? kReadFlags | O_DIRECTORY : kReadFlags;
}

// Set once the kernel has said it has no openat2, so the walk is used from
// then on without asking again.
std::atomic<bool> noOpenat2{false};

// Hidden temporary files not yet published, so that a run ended by a signal
// removes them on its way out. A handler reads this table and nothing else;
// a slot is filled before it is marked used and unmarked before it is
// emptied, so a handler never sees half a name.
struct PendingSlot {
  std::atomic<bool> used{false};
  int dirFd = -1;
  char name[96] = {};
};
PendingSlot pendingSlots[16];

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
struct sigaction previousEnding[std::size(kEndingSignals)];

void RemovePendingOnSignal(int signalNumber) {
  const int savedErrno = errno;
  for (PendingSlot& slot : pendingSlots) {
    // unlinkat without AT_REMOVEDIR never removes a folder, whatever stands
    // at the name now.
    if (slot.used.load()) ::unlinkat(slot.dirFd, slot.name, 0);
  }
  // Then as the signal would have gone without us: to the handler that was
  // there before, or its default action once this handler returns.
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signalNumber) ::sigaction(signalNumber, &previousEnding[i], nullptr);
  }
  ::raise(signalNumber);
  errno = savedErrno;
}

// Installed when the first hidden temporary file is made, over whatever
// handles the signal then (a front end's handler runs after ours); a signal
// the program ignores stays ignored. Files are made on several threads at
// once (the server's match workers): the first of them installs, once.
void InstallPendingCleanup() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction current {};
      if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        continue;
      struct sigaction ours {};
      ours.sa_handler = RemovePendingOnSignal;
      sigemptyset(&ours.sa_mask);
      ours.sa_flags = SA_RESTART | SA_RESETHAND;
      ::sigaction(kEndingSignals[i], &ours, &previousEnding[i]);
    }
  });
}

// Finding a free slot and claiming it is one step for one thread at a time:
// two threads that both saw a slot free would fill it both, and a signal
// would then remove only the second file. Releasing needs no lock: a slot
// marked free is touched by no one until it is claimed again here.
std::mutex pendingClaim;

int RegisterPending(int dirFd, const std::string& name) {
  if (name.size() >= sizeof PendingSlot::name) return -1;
  InstallPendingCleanup();
  const std::lock_guard<std::mutex> claiming(pendingClaim);
  for (int i = 0; i < static_cast<int>(std::size(pendingSlots)); ++i) {
    PendingSlot& slot = pendingSlots[i];
    if (slot.used.load()) continue;
    slot.dirFd = dirFd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used.store(true);
    return i;
  }
  return -1;
}

void ReleasePending(int& slot) {
  if (slot >= 0) pendingSlots[slot].used.store(false);
  slot = -1;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

OpenResult OpenBeneathByWalk(int rootFd, std::string_view relative, OpenKind kind) {
  std::vector<std::string> parts;
  if (!SplitRelative(relative, parts)) {
    return Failure(OpenStatus::kLeavesRoot, "the name leads out of its folder");
  }
  UniqueFd current;
  int at = rootFd;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int flags = last ? OpenFlags(kind) : (kReadFlags | O_DIRECTORY);
    const int fd = ::openat(at, parts[i].c_str(), flags | O_NOFOLLOW);
    if (fd < 0) {
      const int error = errno;
      // A link met with O_NOFOLLOW shows as ELOOP, but with O_DIRECTORY some
      // kernels say ENOTDIR: look at what is there before calling it missing.
      struct stat st {};
      if (::fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return Failure(OpenStatus::kLeavesRoot, "the name is a symbolic link");
      }
      if (error == ELOOP) return Failure(OpenStatus::kLeavesRoot, "the name is a symbolic link");
      if (last && kind == OpenKind::kFolder && error == ENOTDIR) {
        return Failure(OpenStatus::kWrongKind, "not a folder");
      }
      return FromErrno(error);
    }
    current.Reset(fd);
    at = fd;
  }
  return Checked(std::move(current), kind);
}

OpenResult OpenBeneath(int rootFd, std::string_view relative, OpenKind kind) {
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    std::vector<std::string> parts;
    if (!SplitRelative(relative, parts)) {
      return Failure(OpenStatus::kLeavesRoot, "the name leads out of its folder");
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(OpenFlags(kind));
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const std::string path(relative);
    const long fd = ::syscall(SYS_openat2, rootFd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return Checked(UniqueFd(static_cast<int>(fd)), kind);
    const int error = errno;
    if (error != ENOSYS && error != EPERM) {
      if (kind == OpenKind::kFolder && error == ENOTDIR) {
        // The last component may be a file where a folder was asked for.
        struct stat st {};
        if (::fstatat(rootFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
          return Failure(OpenStatus::kWrongKind, "not a folder");
        }
      }
      return FromErrno(error);
    }
    // No openat2 here (or a sandbox refusing it): walk instead.
    if (error == ENOSYS) noOpenat2.store(true, std::memory_order_relaxed);
  }
  return OpenBeneathByWalk(rootFd, relative, kind);
}

OpenResult OpenFolder(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOTDIR) return Failure(OpenStatus::kWrongKind, "not a folder");
    return Failure(error == ENOENT ? OpenStatus::kMissing : OpenStatus::kFailed, Reason(error));
  }
  return Checked(UniqueFd(fd), OpenKind::kFolder);
}

std::vector<std::string> FolderEntries(int dirFd, std::error_code& error) {
  error.clear();
  std::vector<std::string> names;
  // fdopendir takes the descriptor it is given; list through a fresh one so
  // the caller's stays where it is.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = Errno(errno);
    return names;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    error = Errno(errno);
    ::close(fd);
    return names;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) error = Errno(errno);
  ::closedir(dir);
  return names;
}

UniqueFd CreateNewFile(int dirFd, std::string_view name, std::error_code& error) {
  error.clear();
  const std::string component(name);
  if (component.empty() || component == "." || component == ".." ||
      component.find('/') != std::string::npos || component.find('\0') != std::string::npos) {
    error = Errno(EINVAL);
    return {};
  }
  const int fd = ::openat(dirFd, component.c_str(),
                          O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_WRONLY, 0644);
  if (fd < 0) {
    error = Errno(errno);
    return {};
  }
  return UniqueFd(fd);
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes, std::error_code& error) {
  error.clear();
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = Errno(errno);
      return false;
    }
    if (written == 0) {
      error = Errno(EIO);
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes, std::error_code& error) {
  return WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  error);
}

PendingFile PendingFile::Create(int dirFd, std::string_view finalName, std::error_code& error) {
  PendingFile file;
  std::random_device seed;
  std::mt19937_64 random(seed());
  // A name no one else uses: hidden, beside the final one, with a random
  // part so that two runs (or a left-over from a killed one) never collide.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string tempName = "." + std::string(finalName) + "." + suffix + ".tmp";
    UniqueFd fd = CreateNewFile(dirFd, tempName, error);
    if (fd) {
      file.dirFd_ = dirFd;
      file.fd_ = std::move(fd);
      file.tempName_ = std::move(tempName);
      file.finalName_ = std::string(finalName);
      file.slot_ = RegisterPending(dirFd, file.tempName_);
      return file;
    }
    if (error != std::errc::file_exists) return file;
  }
  return file;
}

PendingFile PendingFile::CreateUnnamed(int dirFd, std::string_view finalName,
                                       std::error_code& error) {
  // Linking an unnamed file in needs /proc (or a privilege); without it the
  // file could never be published, so it is not made unnamed at all.
  static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
  if (canLink) {
    const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd >= 0) {
      PendingFile file;
      file.dirFd_ = dirFd;
      file.fd_ = UniqueFd(fd);
      file.finalName_ = std::string(finalName);
      file.unnamed_ = true;
      error.clear();
      return file;
    }
  }
  return Create(dirFd, finalName, error);
}

PendingFile::~PendingFile() { Discard(); }

PendingFile::PendingFile(PendingFile&& other) noexcept
    : dirFd_(other.dirFd_),
      fd_(std::move(other.fd_)),
      tempName_(std::move(other.tempName_)),
      finalName_(std::move(other.finalName_)),
      unnamed_(other.unnamed_),
      slot_(other.slot_) {
  other.tempName_.clear();
  other.slot_ = -1;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    dirFd_ = other.dirFd_;
    fd_ = std::move(other.fd_);
    tempName_ = std::move(other.tempName_);
    finalName_ = std::move(other.finalName_);
    unnamed_ = other.unnamed_;
    slot_ = other.slot_;
    other.slot_ = -1;
    other.tempName_.clear();
  }
  return *this;
}

bool PendingFile::Publish(std::error_code& error, std::string_view finalName) {
  error.clear();
  if (!fd_) {
    error = Errno(EBADF);
    return false;
  }
  const std::string target = finalName.empty() ? finalName_ : std::string(finalName);
  if (::fsync(fd_.Get()) != 0 && errno != EINVAL && errno != EROFS) {
    error = Errno(errno);
    return false;
  }
  if (unnamed_) {
    // A link refuses a name that is taken, as RENAME_NOREPLACE does.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = Errno(errno);
      return false;
    }
    fd_.Reset();
    return true;
  }
  // renameat2 with RENAME_NOREPLACE moves the name without ever replacing
  // one that exists; file systems without it still have link, which refuses
  // an existing name the same way.
  if (::syscall(SYS_renameat2, dirFd_, tempName_.c_str(), dirFd_, target.c_str(),
                RENAME_NOREPLACE) != 0) {
    const int renameError = errno;
    if (renameError == EEXIST) {
      error = Errno(EEXIST);
      return false;
    }
    if (renameError != ENOSYS && renameError != EINVAL) {
      error = Errno(renameError);
      return false;
    }
    if (::linkat(dirFd_, tempName_.c_str(), dirFd_, target.c_str(), 0) != 0) {
      error = Errno(errno);
      return false;
    }
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
  }
  tempName_.clear();
  ReleasePending(slot_);
  fd_.Reset();
  return true;
}

void PendingFile::Discard() {
  if (!tempName_.empty() && dirFd_ >= 0) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  ReleasePending(slot_);
  tempName_.clear();
  fd_.Reset();
}

}  // namespace litvis
