#pragma once
// The output stage of the disk maker: the files of each disk, computed in
// full beforehand, become disk folders in one step that either completes or
// leaves every folder as it was.
//
// Order of work: every target is checked (nesting, what an existing one
// holds) before anything is touched; missing parent folders are made; each
// disk is written whole into a hidden folder beside its target; then the old
// disks are moved aside, the new ones moved in, and only when all are in
// place are the old ones removed. A failure before the last step undoes
// every step already taken, the parent folders made included. Nothing is
// ever moved over, emptied or removed by path: what stood at a target is held
// from its check on, and only that object is moved aside and removed.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace litvis {

// One file of a disk being made: its name and its whole contents (the
// reader's DiskFile, in contrast, streams a file already on a disk).
struct MadeFile {
  std::string name;  // a plain file name on the disk
  std::string bytes;
};

struct DiskOutput {
  std::filesystem::path target;  // the disk folder to make
  std::vector<MadeFile> files;
};

enum class ExistingDisk { kRefuse, kReplace };

// The steps, named so that a test can make any one of them fail.
enum class OutputStep {
  kMakeParent,    // a missing parent folder
  kMakeStaging,   // the hidden folder beside a target
  kWriteFile,     // one file into a hidden folder
  kMoveOldAside,  // an existing disk to its hidden name
  kMoveNewIn,     // a hidden folder to its target
  kRemoveOld,     // an old disk, once every new one is in place
};

// Called before each step with the path it is about to touch; a test may
// throw from it to stand for the host refusing that step.
using OutputFault = std::function<void(OutputStep, const std::filesystem::path&)>;

// The folder a target names, made absolute and free of "." / ".." parts and
// trailing separators, so that "X/", "./X" and "X" are one target.
std::filesystem::path NormalTarget(const std::filesystem::path& target);

// Writes every disk. Targets that name the same folder must have been merged
// by the caller into one DiskOutput; a target strictly inside another is
// refused here, before anything is touched. Raises MakeDiskError.
//
// Each disk is a folder today. A disk image target (one file holding a
// whole floppy) will be written at the same point: the files are complete
// here, so an image writer takes the same list and makes its file beside
// the target, then moves it in under the same rules.
//
// `looseFiles` (name = a path on the host) go out in the same step: written
// beside their place first, moved in with the disks; an existing one is
// replaced only as a disk would be.
void WriteDisks(const std::vector<DiskOutput>& disks, const std::vector<MadeFile>& looseFiles,
                ExistingDisk existing, const OutputFault& fault = {});

}  // namespace litvis
