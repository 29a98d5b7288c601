#include "diskmaker/disk_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "diskmaker/make_disk_error.h"
#include "diskmaker/make_disk_messages.h"
#include "host/host_io.h"
#include "text/ascii.h"

namespace litvis {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

bool IsDiskFileName(const std::string& name) {
  auto endsWith = [&](std::string_view ext) {
    return name.size() > ext.size() && EndsWithIgnoringAsciiCase(name, ext);
  };
  return endsWith(".cnt") || endsWith(".ref") || endsWith(".wvl");
}

// The folder a target resolves to, links of its existing part followed, so
// that two spellings of one folder compare equal.
fs::path Resolved(const fs::path& target) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(target, ec);
  return ec ? target : resolved;
}

bool StrictlyInside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  while (i != inner.end() && i->empty()) ++i;
  return i != inner.end();
}

bool Exists(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Moves `from` to `to` within the folder `dirFd` without ever replacing
// something at `to`. False with errno set when the host refuses.
bool MoveWithin(int dirFd, const std::string& from, const std::string& to) {
  return renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Which object a name stands for: device and inode, taken without following
// a link, so that "the folder checked" and "the folder here now" compare.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityAt(int dirFd, const std::string& name) {
  struct stat info {};
  if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

Identity IdentityOf(int fd) {
  struct stat info {};
  fstat(fd, &info);
  return {info.st_dev, info.st_ino};
}

// The first thing in the folder `dirFd` that no disk holds (anything but a
// plain .cnt, .ref or .wvl file), or nothing when it holds only disk files.
// A folder that cannot be listed counts as holding something else.
std::optional<std::string> NonDiskEntry(int dirFd) {
  std::error_code error;
  const std::vector<std::string> names = FolderEntries(dirFd, error);
  if (error) return "something that cannot be listed (" + error.message() + ")";
  for (const std::string& name : names) {
    struct stat info {};
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        !IsDiskFileName(name)) {
      return name;
    }
  }
  return std::nullopt;
}

// A fresh hidden name beside `name`, made by `make` (which returns false
// with EEXIST when the name is taken, and may be retried).
template <class Make>
std::string MakeHiddenBeside(const std::string& name, const Make& make) {
  std::random_device seed;
  std::mt19937 random(seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string hidden = "." + name + ".make-disk-";
    for (int i = 0; i < 6; ++i) hidden += kLetters[random() % (sizeof kLetters - 1)];
    if (make(hidden)) return hidden;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

// A file made new in the folder `dirFd`: never through a link, never over
// anything already there.
void WriteNewFile(int dirFd, const fs::path& path, const std::string& bytes) {
  std::error_code error;
  UniqueFd fd = CreateNewFile(dirFd, path.filename().string(), error);
  if (!fd || !WriteAll(fd.Get(), bytes, error)) {
    throw MakeDiskError("cannot write " + path.string() + ": " + error.message());
  }
  if (close(fd.Release()) != 0) {
    const int closeError = errno;
    throw MakeDiskError("cannot write " + path.string() + ": " + Reason(closeError));
  }
}

// Everything the steps did so far, so that a failure can take it back.
//
// Each target is held from its check on: its parent folder by a descriptor,
// and whatever stood at it (an old disk) by a descriptor and its identity.
// Every move and removal is made by name beneath the parent's descriptor,
// and touches a name only while it still stands for the object this run
// checked or made: a folder put at a target, or at one of the hidden names,
// by someone else during the run is never moved over, emptied or removed.
class Transaction {
 public:
  Transaction(const OutputFault& fault, std::size_t items) : fault_(fault), items_(items) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!done_) Undo();
  }

  void Step(OutputStep step, const fs::path& path) const {
    if (fault_) fault_(step, path);
  }

  // A folder target may replace only a folder that looks like a disk this
  // tool made: nothing in it but control, spectrum and wavelength files. A
  // file target may replace only a plain file.
  void Check(std::size_t item, const fs::path& target, bool folder, ExistingDisk existing) {
    Item& it = items_[item];
    it.target = target;
    it.name = target.filename().string();
    it.folder = folder;
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0) return;
    if (existing == ExistingDisk::kRefuse) {
      throw MakeDiskError(target.string() + " exists already (use --replace to " +
                          (folder ? "make it anew)" : "write it anew)"));
    }
    OpenResult parent = OpenFolder(target.parent_path());
    if (parent.status != OpenStatus::kOpened)
      throw MakeDiskError("cannot open " + target.parent_path().string() + ": " + parent.reason);
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                      (folder ? O_DIRECTORY : 0);
    UniqueFd old(openat(parent.fd.Get(), it.name.c_str(), flags));
    if (!old || fstat(old.Get(), &info) != 0 ||
        (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))) {
      throw MakeDiskError("will not replace " + target.string() +
                          (folder ? ": it is not a folder" : ": it is not a plain file"));
    }
    if (folder) {
      if (const auto other = NonDiskEntry(old.Get())) {
        throw MakeDiskError("will not replace " + target.string() + ": it holds " + *other +
                            ", which is no disk file (.cnt, .ref, .wvl)");
      }
    }
    it.parent = std::move(parent.fd);
    it.oldId = IdentityOf(old.Get());
    it.old = std::move(old);
  }

  void MakeParents(std::size_t item) {
    Item& it = items_[item];
    if (it.parent) return;  // held since the check
    const fs::path& target = it.target;
    std::vector<fs::path> missing;
    for (fs::path p = target.parent_path(); !p.empty() && !Exists(p); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.root_path()) break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
      Step(OutputStep::kMakeParent, *p);
      if (mkdir(p->c_str(), 0777) != 0) {
        const int error = errno;
        throw MakeDiskError("cannot make the folder " + p->string() + ": " + Reason(error));
      }
      parents_.push_back(*p);
    }
    OpenResult parent = OpenFolder(target.parent_path());
    if (parent.status != OpenStatus::kOpened) {
      throw MakeDiskError("cannot make " + target.string() + ": " + target.parent_path().string() +
                          (parent.status == OpenStatus::kWrongKind ? " is not a folder"
                                                                   : ": " + parent.reason));
    }
    it.parent = std::move(parent.fd);
  }

  void Stage(std::size_t item, const DiskOutput& output) {
    Item& it = items_[item];
    Step(OutputStep::kMakeStaging, it.target.parent_path());
    // The disk it becomes is an ordinary folder, readable as the user's
    // umask allows.
    it.staging = MakeHiddenBeside(
        it.name, [&](const std::string& name) { return mkdirat(it.parent.Get(), name.c_str(), 0777) == 0; });
    if (it.staging.empty()) {
      const int error = errno;
      throw MakeDiskError("cannot make a folder in " + it.target.parent_path().string() + ": " +
                          Reason(error));
    }
    UniqueFd folder(openat(it.parent.Get(), it.staging.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
      const int error = errno;
      unlinkat(it.parent.Get(), it.staging.c_str(), AT_REMOVEDIR);
      it.staging.clear();
      throw MakeDiskError("cannot open a folder in " + it.target.parent_path().string() + ": " +
                          Reason(error));
    }
    it.stagedId = IdentityOf(folder.Get());
    it.staged = std::move(folder);
    for (const MadeFile& file : output.files) {
      const fs::path path = it.target.parent_path() / it.staging / file.name;
      Step(OutputStep::kWriteFile, path);
      WriteNewFile(it.staged.Get(), path, file.bytes);
      it.written.push_back(file.name);
    }
  }

  void StageFile(std::size_t item, const std::string& bytes) {
    Item& it = items_[item];
    Step(OutputStep::kMakeStaging, it.target.parent_path());
    UniqueFd fd;
    it.staging = MakeHiddenBeside(it.name, [&](const std::string& name) {
      fd.Reset(openat(it.parent.Get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
      return fd.Valid();
    });
    if (it.staging.empty()) {
      const int error = errno;
      throw MakeDiskError("cannot make a file in " + it.target.parent_path().string() + ": " +
                          Reason(error));
    }
    it.stagedId = IdentityOf(fd.Get());
    const fs::path path = it.target.parent_path() / it.staging;
    Step(OutputStep::kWriteFile, path);
    std::error_code error;
    const bool written = WriteAll(fd.Get(), bytes, error);
    if (close(fd.Release()) != 0 && written) error = std::error_code(errno, std::generic_category());
    if (!written || error) {
      throw MakeDiskError("cannot write " + path.string() + ": " + error.message());
    }
  }

  void MoveIn(std::size_t item) {
    Item& it = items_[item];
    const int parent = it.parent.Get();
    const fs::path& target = it.target;
    if (it.old) {
      const std::string aside = it.staging + ".old";
      Step(OutputStep::kMoveOldAside, target);
      if (!MoveWithin(parent, it.name, aside)) {
        const int error = errno;
        throw MakeDiskError("cannot move " + target.string() + " aside: " + Reason(error));
      }
      it.aside = aside;
      // What was moved must be what was checked, and still hold only disk
      // files; anything else goes back where it stood, untouched.
      std::string changed;
      if (IdentityAt(parent, aside) != it.oldId) {
        changed = "another folder was put in its place during the run";
      } else if (it.folder) {
        if (const auto other = NonDiskEntry(it.old.Get()))
          changed = "it now holds " + *other + ", which is no disk file (.cnt, .ref, .wvl)";
      }
      if (!changed.empty()) {
        std::string where;
        if (MoveWithin(parent, aside, it.name)) {
          it.aside.clear();
        } else {
          where = "; what stood there is now at " + (target.parent_path() / aside).string();
          it.aside.clear();  // not ours: never moved again, never removed
        }
        throw MakeDiskError("will not replace " + target.string() + ": " + changed +
                            "; nothing was removed" + where);
      }
    }
    Step(OutputStep::kMoveNewIn, target);
    if (!MoveWithin(parent, it.staging, it.name)) {
      const int error = errno;
      if (error == EEXIST) {
        throw MakeDiskError("will not make " + target.string() +
                            ": something was put there during the run; it was left as it is");
      }
      throw MakeDiskError("cannot move " + (target.parent_path() / it.staging).string() + " to " +
                          target.string() + ": " + Reason(error));
    }
    it.movedIn = true;
  }

  // Past this point the new disks stand; an old one that cannot be removed
  // stays under its hidden name and is named in a warning.
  void RemoveOld() {
    done_ = true;
    for (Item& it : items_) {
      if (it.aside.empty()) continue;
      const fs::path aside = it.target.parent_path() / it.aside;
      try {
        Step(OutputStep::kRemoveOld, aside);
        RemoveAside(it);
      } catch (const std::exception& error) {
        Warn("the new disk is in place, but the old one left at " + aside.string() +
             " could not be removed: " + error.what());
      }
    }
  }

 private:
  struct Item {
    fs::path target;
    std::string name;   // the target's last component, beneath `parent`
    bool folder = true;
    UniqueFd parent;
    UniqueFd old;        // what stood at the target when checked
    Identity oldId;
    std::string staging;  // hidden name of the new disk, beneath `parent`
    UniqueFd staged;
    Identity stagedId;
    std::vector<std::string> written;  // files written into `staged`
    std::string aside;  // hidden name of the old disk once moved aside
    bool movedIn = false;
  };

  // Empties the old disk through its own descriptor, one disk file at a
  // time, and removes the folder; only while its hidden name still stands
  // for it.
  static void RemoveAside(Item& it) {
    const int parent = it.parent.Get();
    if (IdentityAt(parent, it.aside) != it.oldId)
      throw MakeDiskError("something else stands there now");
    if (!it.folder) {
      if (unlinkat(parent, it.aside.c_str(), 0) != 0) throw MakeDiskError(Reason(errno));
      return;
    }
    std::error_code error;
    for (const std::string& name : FolderEntries(it.old.Get(), error)) {
      struct stat info {};
      if (fstatat(it.old.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(info.st_mode) && IsDiskFileName(name)) {
        unlinkat(it.old.Get(), name.c_str(), 0);
      }
    }
    if (error) throw MakeDiskError(error.message());
    if (unlinkat(parent, it.aside.c_str(), AT_REMOVEDIR) != 0) {
      const int removeError = errno;
      throw MakeDiskError(removeError == ENOTEMPTY ? "it holds more than disk files now"
                                                   : Reason(removeError));
    }
  }

  void Undo() {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      const int parent = it->parent.Get();
      if (it->movedIn && IdentityAt(parent, it->name) == it->stagedId)
        MoveWithin(parent, it->name, it->staging);
      if (!it->aside.empty() && IdentityAt(parent, it->aside) == it->oldId &&
          !MoveWithin(parent, it->aside, it->name)) {
        Warn("the old disk could not be put back at " + it->target.string() +
             " and stays at " + (it->target.parent_path() / it->aside).string());
      }
      if (!it->staging.empty() && IdentityAt(parent, it->staging) == it->stagedId) {
        if (it->folder) {
          for (const std::string& name : it->written) unlinkat(it->staged.Get(), name.c_str(), 0);
          unlinkat(parent, it->staging.c_str(), AT_REMOVEDIR);
        } else {
          unlinkat(parent, it->staging.c_str(), 0);
        }
      }
    }
    for (auto p = parents_.rbegin(); p != parents_.rend(); ++p) rmdir(p->c_str());
  }

  const OutputFault& fault_;
  std::vector<Item> items_;
  std::vector<fs::path> parents_;
  bool done_ = false;
};

}  // namespace

fs::path NormalTarget(const fs::path& target) {
  std::error_code ec;
  fs::path normal = fs::absolute(target, ec).lexically_normal();
  if (ec) normal = target.lexically_normal();
  // "X/" normalises to "X/" with an empty last part; the folder is "X".
  while (!normal.empty() && normal.filename().empty() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal;
}

void WriteDisks(const std::vector<DiskOutput>& disks, const std::vector<MadeFile>& looseFiles,
                ExistingDisk existing, const OutputFault& fault) {
  // Checks first: nothing is touched until every target is known good.
  for (std::size_t a = 0; a < disks.size(); ++a) {
    const fs::path& target = disks[a].target;
    if (target.filename().empty() || target == target.root_path())
      throw MakeDiskError("cannot make a disk at " + target.string());
    for (std::size_t b = 0; b < disks.size(); ++b) {
      if (a == b) continue;
      const fs::path inner = Resolved(target), outer = Resolved(disks[b].target);
      if (inner == outer) {
        throw MakeDiskError("two disks would be made in the one folder " + target.string());
      }
      if (StrictlyInside(inner, outer)) {
        throw MakeDiskError("the disk folder " + target.string() + " lies inside the disk folder " +
                            disks[b].target.string() + "; give folders side by side");
      }
    }
  }
  for (const MadeFile& file : looseFiles) {
    const fs::path target(file.name);
    for (const DiskOutput& disk : disks) {
      if (StrictlyInside(Resolved(target), Resolved(disk.target)) ||
          Resolved(target) == Resolved(disk.target)) {
        throw MakeDiskError(target.string() + " lies inside the disk folder " +
                            disk.target.string());
      }
    }
  }

  const std::size_t items = disks.size() + looseFiles.size();
  Transaction transaction(fault, items);
  for (std::size_t d = 0; d < disks.size(); ++d)
    transaction.Check(d, disks[d].target, true, existing);
  for (std::size_t f = 0; f < looseFiles.size(); ++f)
    transaction.Check(disks.size() + f, fs::path(looseFiles[f].name), false, existing);
  for (std::size_t i = 0; i < items; ++i) transaction.MakeParents(i);
  for (std::size_t d = 0; d < disks.size(); ++d) transaction.Stage(d, disks[d]);
  for (std::size_t f = 0; f < looseFiles.size(); ++f)
    transaction.StageFile(disks.size() + f, looseFiles[f].bytes);
  for (std::size_t i = 0; i < items; ++i) transaction.MoveIn(i);
  transaction.RemoveOld();
}

}  // namespace litvis
