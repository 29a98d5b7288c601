#include "diskmaker/disk_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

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

// A folder may be replaced only when it looks like a disk this tool made:
// nothing in it but control, spectrum and wavelength files.
void CheckReplaceable(const fs::path& target, ExistingDisk existing) {
  if (!Exists(target)) return;
  if (existing == ExistingDisk::kRefuse)
    throw MakeDiskError(target.string() + " exists already (use --replace to make it anew)");
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec)) || !fs::is_directory(target, ec)) {
    throw MakeDiskError("will not replace " + target.string() + ": it is not a folder");
  }
  for (const fs::directory_entry& item : fs::directory_iterator(target)) {
    const std::string name = item.path().filename().string();
    if (item.is_symlink() || !item.is_regular_file() || !IsDiskFileName(name)) {
      throw MakeDiskError("will not replace " + target.string() + ": it holds " + name +
                          ", which is no disk file (.cnt, .ref, .wvl)");
    }
  }
}

// Moves `from` to `to` without ever replacing something at `to`.
void CheckReplaceableFile(const fs::path& target, ExistingDisk existing) {
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0) return;
  if (existing == ExistingDisk::kRefuse)
    throw MakeDiskError(target.string() + " exists already (use --replace to write it anew)");
  if (!S_ISREG(info.st_mode))
    throw MakeDiskError("will not replace " + target.string() + ": it is not a plain file");
}

void MoveNoReplace(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    throw MakeDiskError("cannot move " + from.string() + " to " + to.string() + ": " +
                        Reason(error));
  }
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
class Transaction {
 public:
  Transaction(const OutputFault& fault, std::size_t disks) : fault_(fault), disks_(disks) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!done_) Undo();
  }

  void Step(OutputStep step, const fs::path& path) const {
    if (fault_) fault_(step, path);
  }

  void MakeParents(const fs::path& target) {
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
    struct stat info {};
    if (stat(target.parent_path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      throw MakeDiskError("cannot make " + target.string() + ": " + target.parent_path().string() +
                          " is not a folder");
    }
  }

  void Stage(std::size_t disk, const DiskOutput& output) {
    const fs::path& target = output.target;
    Step(OutputStep::kMakeStaging, target.parent_path());
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".make-disk-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      throw MakeDiskError("cannot make a folder in " + target.parent_path().string() + ": " +
                          Reason(error));
    }
    disks_[disk].staging = pattern;
    // mkdtemp makes the folder private; the disk it becomes is an ordinary
    // folder, readable as the user's umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(pattern.c_str(), 0777 & ~mask);
    OpenResult folder = OpenFolder(disks_[disk].staging);
    if (folder.status != OpenStatus::kOpened)
      throw MakeDiskError("cannot open " + pattern + ": " + folder.reason);
    for (const MadeFile& file : output.files) {
      const fs::path path = disks_[disk].staging / file.name;
      Step(OutputStep::kWriteFile, path);
      WriteNewFile(folder.fd.Get(), path, file.bytes);
    }
  }

  void StageFile(std::size_t item, const fs::path& target, const std::string& bytes) {
    Step(OutputStep::kMakeStaging, target.parent_path());
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".make-disk-XXXXXX")).string();
    // mkostemp picks a fresh name; the file is then written as every other.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      throw MakeDiskError("cannot make a file in " + target.parent_path().string() + ": " +
                          Reason(error));
    }
    disks_[item].staging = pattern;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    Step(OutputStep::kWriteFile, pattern);
    std::error_code error;
    const bool written = WriteAll(fd, bytes, error);
    if (close(fd) != 0 && written) error = std::error_code(errno, std::generic_category());
    if (!written || error) {
      throw MakeDiskError("cannot write " + pattern + ": " + error.message());
    }
  }

  void MoveIn(std::size_t disk, const fs::path& target) {
    Placed& placed = disks_[disk];
    if (Exists(target)) {
      const fs::path aside = fs::path(placed.staging.string() + ".old");
      Step(OutputStep::kMoveOldAside, target);
      MoveNoReplace(target, aside);
      placed.aside = aside;
      placed.target = target;
    }
    Step(OutputStep::kMoveNewIn, target);
    MoveNoReplace(placed.staging, target);
    placed.target = target;
    placed.movedIn = true;
  }

  // Past this point the new disks stand; an old one that cannot be removed
  // stays under its hidden name and is named in a warning.
  void RemoveOld() {
    done_ = true;
    for (Placed& placed : disks_) {
      if (placed.aside.empty()) continue;
      try {
        Step(OutputStep::kRemoveOld, placed.aside);
        fs::remove_all(placed.aside);
      } catch (const std::exception& error) {
        Warn("the new disk is in place, but the old one left at " + placed.aside.string() +
             " could not be removed: " + error.what());
      }
    }
  }

 private:
  struct Placed {
    fs::path staging;
    fs::path aside;
    fs::path target;
    bool movedIn = false;
  };

  void Undo() {
    std::error_code ec;
    for (auto p = disks_.rbegin(); p != disks_.rend(); ++p) {
      if (p->movedIn) rename(p->target.c_str(), p->staging.c_str());
      if (!p->aside.empty()) rename(p->aside.c_str(), p->target.c_str());
      if (!p->staging.empty()) fs::remove_all(p->staging, ec);
    }
    for (auto p = parents_.rbegin(); p != parents_.rend(); ++p) rmdir(p->c_str());
  }

  const OutputFault& fault_;
  std::vector<Placed> disks_;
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
  for (const DiskOutput& disk : disks) CheckReplaceable(disk.target, existing);
  for (const MadeFile& file : looseFiles) {
    const fs::path target(file.name);
    for (const DiskOutput& disk : disks) {
      if (StrictlyInside(Resolved(target), Resolved(disk.target)) ||
          Resolved(target) == Resolved(disk.target)) {
        throw MakeDiskError(target.string() + " lies inside the disk folder " +
                            disk.target.string());
      }
    }
    CheckReplaceableFile(target, existing);
  }

  Transaction transaction(fault, disks.size() + looseFiles.size());
  for (const DiskOutput& disk : disks) transaction.MakeParents(disk.target);
  for (const MadeFile& file : looseFiles) transaction.MakeParents(fs::path(file.name));
  for (std::size_t d = 0; d < disks.size(); ++d) transaction.Stage(d, disks[d]);
  for (std::size_t f = 0; f < looseFiles.size(); ++f)
    transaction.StageFile(disks.size() + f, looseFiles[f].name, looseFiles[f].bytes);
  for (std::size_t d = 0; d < disks.size(); ++d) transaction.MoveIn(d, disks[d].target);
  for (std::size_t f = 0; f < looseFiles.size(); ++f)
    transaction.MoveIn(disks.size() + f, looseFiles[f].name);
  transaction.RemoveOld();
}

}  // namespace litvis
