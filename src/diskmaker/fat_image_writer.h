#pragma once
// Floppy-disk images of the disks make-disk builds: FAT12 as the original
// machine's operating system formats it (boot sector with BPB, two FATs, a
// root folder with the volume label "LITVIS", 8.3 upper-case names), stored
// raw, as FDI or as D88 (where one file may hold both disks).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskmaker/disk_output.h"
#include "host/disks/fat_file_system.h"

namespace litvis {

struct ImageFileEntry {
  std::string name;  // a root-folder name that fits 8.3
  std::string bytes;
};

enum class ImageContainerKind { kRaw, kFdi, kD88 };

// The container a path names by its extension (.img .ima .hdm .xdf .dup .tfd
// .flp raw, .fdi, .d88 .d98 .88d); none for any other path, which is a folder.
std::optional<ImageContainerKind> ImageKindForPath(const std::filesystem::path& path);

// The geometry an option names: "2hd" (1.25 MB, 1024-byte sectors), "1.44m",
// "720k" or "640k"; none for another name.
std::optional<FatGeometry> GeometryNamed(std::string_view name);
std::string GeometryName(const FatGeometry& geometry);

// The sectors of a freshly formatted disk holding `files` in the root folder,
// in the given order. Raises MakeDiskError for a name that is no 8.3 name,
// two names that are one on the disk, or files that do not fit (naming how
// many bytes are over).
std::vector<std::uint8_t> WriteFatImage(const std::vector<ImageFileEntry>& files,
                                        const FatGeometry& geometry);

// The sectors of one disk behind a 4096-byte FDI header.
std::vector<std::uint8_t> WrapFdi(const std::vector<std::uint8_t>& sectors,
                                  const FatGeometry& geometry);

// One D88 disk after another, each track's sectors in order of R.
std::vector<std::uint8_t> WrapD88(const std::vector<std::vector<std::uint8_t>>& disks,
                                  const FatGeometry& geometry);

// Takes out of `disks` every disk whose target names an image file by its
// extension and returns the image files that stand for them (name = the
// image's path), to go out with the folders in the same step. Disks with
// one D88 target become one D88 file of several disks, in their order;
// several disks for one raw or FDI file are refused. Raises MakeDiskError
// as WriteFatImage does, naming the image.
std::vector<MadeFile> ImagesForDisks(std::vector<DiskOutput>& disks, const FatGeometry& geometry);

// Writes `bytes` to `path` through a fresh hidden file beside it, renamed
// into place once whole: on any error nothing is left behind and an older
// file there is untouched. An existing file is replaced only with `replace`.
void WriteImageFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                    bool replace);

}  // namespace litvis
