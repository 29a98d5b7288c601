/*
 * Lays out FAT12 floppies as byte vectors and wraps them in the container that a target path asks
 * for. ImagesForDisks drives the work: WriteFatImage turns the files of one disk into bare
 * sectors, which go out as they are or through WrapFdi or WrapD88. One geometry must serve the
 * whole run, because the wrappers describe and cut up the sectors by its figures. Up to there
 * nothing touches the host and the images are returned as bytes; WriteImageFile is the separate
 * step that puts finished bytes on the host.
 */
#include "diskmaker/fat_image_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "diskmaker/make_disk_error.h"
#include "text/ascii.h"

namespace litvis {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Little-endian at a byte offset, as the FAT, FDI and D88 fields here need it on a host of either
// byte order. The vector must already reach past `at + 1`: nothing here grows it.
void Put16(Bytes& b, std::size_t at, std::size_t value) {
  b[at] = static_cast<std::uint8_t>(value & 0xff);
  b[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
}

void Put32(Bytes& b, std::size_t at, std::size_t value) {
  Put16(b, at, value & 0xffff);
  Put16(b, at + 2, (value >> 16) & 0xffff);
}

// The 11 name bytes of a directory entry: base and extension upper case,
// blank-padded. Only the characters the original system allows in a name.
std::string ShortName(const std::string& name) {
  // The first dot splits the name, so a second one lands in the extension, where it is not an
  // allowed character: "A.B.C" is refused.
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto allowed = [](unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr || ch >= 0x80;
  };
  // A name without a dot is fine, but one that ends in its dot is refused.
  const bool fits = !base.empty() && base.size() <= 8 && ext.size() <= 3 &&
                    std::all_of(base.begin(), base.end(), allowed) &&
                    std::all_of(ext.begin(), ext.end(), allowed) &&
                    (dot == std::string::npos || !ext.empty());
  if (!fits) throw MakeDiskError("the file name " + name + " does not fit a disk's 8.3 names");
  std::string entry =
      base + std::string(8 - base.size(), ' ') + ext + std::string(3 - ext.size(), ' ');
  // "readme.txt" becomes "README  TXT". This folding is what lets WriteFatImage see "a.txt" and
  // "A.TXT" as one name.
  for (char& ch : entry) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  // E5h first would read as a deleted entry; the system stores it as 05h.
  if (static_cast<unsigned char>(entry[0]) == 0xe5) entry[0] = 0x05;
  return entry;
}

// The time of writing in the packed date and time of directory entries.
void DosNow(std::uint16_t* date, std::uint16_t* time) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The year has seven bits counted from 1980, so 2107 is the last that fits; outside years are
  // pulled to the nearer end. Seconds are stored halved to fit five bits. 17 May 2024 packs to 44
  // << 9 | 5 << 5 | 17 = 58B1h.
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  *date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  *time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

// 2880 sectors at 18 per track and 2 heads give 80.
std::size_t Cylinders(const FatGeometry& g) {
  return g.totalSectors / (g.sectorsPerTrack * g.heads);
}

}  // namespace

// Only the last suffix counts, in either case. A name that is nothing but ".img" has no extension
// for std::filesystem and so means a folder.
std::optional<ImageContainerKind> ImageKindForPath(const fs::path& path) {
  const std::string ext = AsciiLower(path.extension().string());
  for (const char* raw : {".img", ".ima", ".hdm", ".xdf", ".dup", ".tfd", ".flp"}) {
    if (ext == raw) return ImageContainerKind::kRaw;
  }
  if (ext == ".fdi") return ImageContainerKind::kFdi;
  if (ext == ".d88" || ext == ".d98" || ext == ".88d") return ImageContainerKind::kD88;
  return std::nullopt;
}

std::optional<FatGeometry> GeometryNamed(std::string_view name) {
  const auto all = StandardGeometries();
  const std::string wanted = AsciiLower(std::string(name));
  for (const FatGeometry& g : all) {
    if (GeometryName(g) == wanted) return g;
  }
  return std::nullopt;
}

// GeometryNamed looks names up through this function, so a size added here can be asked for by
// that name, in any case, once StandardGeometries has it.
std::string GeometryName(const FatGeometry& g) {
  if (g.bytesPerSector == 1024) return "2hd";
  switch (g.totalSectors) {
    case 2880:
      return "1.44m";
    case 2400:
      return "1.2m";
    case 1440:
      return "720k";
    case 1280:
      return "640k";
  }
  return "?";
}

// The order on the disk is boot sector, FAT copies, root folder, then clusters. With 512-byte
// sectors, 1 reserved, two FATs of 9 and 224 root entries, the root takes 14 sectors, data starts
// at sector 33, and 2880 sectors leave 2847 one-sector clusters.
std::vector<std::uint8_t> WriteFatImage(const std::vector<ImageFileEntry>& files,
                                        const FatGeometry& g) {
  const std::size_t bps = g.bytesPerSector;
  const std::size_t rootSectors = (g.rootEntries * 32 + bps - 1) / bps;
  const std::size_t dataSector = g.reservedSectors + g.fatCount * g.sectorsPerFat + rootSectors;
  const std::size_t clusterBytes = g.sectorsPerCluster * bps;
  const std::size_t clusters = (g.totalSectors - dataSector) / g.sectorsPerCluster;
  const std::string disk = GeometryName(g) + " disk";

  // Check everything before a byte is laid out.
  std::set<std::string> names;
  std::size_t needed = 0;
  std::size_t bytes = 0;
  for (const ImageFileEntry& file : files) {
    // The set holds the padded upper-case form, so names differing only in case collide here.
    // ShortName also throws for a bad name, before the image is allocated.
    if (!names.insert(ShortName(file.name)).second) {
      throw MakeDiskError("two files would both be " + file.name + " on the " + disk);
    }
    // Rounded up per file, since two files cannot share a cluster: 1300 bytes in 512-byte clusters
    // need 3, an empty file none.
    needed += (file.bytes.size() + clusterBytes - 1) / clusterBytes;
    bytes += file.bytes.size();
  }
  // The volume label takes one root entry.
  if (files.size() + 1 > g.rootEntries) {
    throw MakeDiskError(std::to_string(files.size()) + " files do not fit on the " + disk +
                        ", whose root folder holds " + std::to_string(g.rootEntries - 1));
  }
  if (needed > clusters) {
    // The excess is counted in whole clusters: 2850 needed of 2847 at 512 bytes reports 1536 bytes
    // over.
    throw MakeDiskError("the files (" + std::to_string(bytes) + " bytes) do not fit on the " +
                        disk + ": " + std::to_string((needed - clusters) * clusterBytes) +
                        " bytes over");
  }

  // The zero fill matters later: unused root entries, free clusters and the tail of a file's last
  // cluster are never written again.
  Bytes image(g.TotalBytes(), 0);
  // Boot sector: a short jump over the BPB to a halt, the BPB, the
  // extended BPB with the label, and the boot signature.
  const std::uint8_t jump[] = {0xeb, 0x3c, 0x90};
  // The jump goes 3Ch bytes past its own two bytes, to offset 62, where the halt code is put
  // below. Moving one means changing the other.
  std::memcpy(image.data(), jump, 3);
  std::memcpy(image.data() + 3, "LITVIS  ", 8);
  Put16(image, 11, bps);
  image[13] = static_cast<std::uint8_t>(g.sectorsPerCluster);
  Put16(image, 14, g.reservedSectors);
  image[16] = static_cast<std::uint8_t>(g.fatCount);
  Put16(image, 17, g.rootEntries);
  Put16(image, 19, g.totalSectors);
  image[21] = g.media;
  Put16(image, 22, g.sectorsPerFat);
  Put16(image, 24, g.sectorsPerTrack);
  Put16(image, 26, g.heads);
  // This mark tells a reader that the serial number, label and file system name after it are
  // present.
  image[38] = 0x29;
  Put32(image, 39, 0x4c495456);  // serial number
  std::memcpy(image.data() + 43, "LITVIS     ", 11);
  std::memcpy(image.data() + 54, "FAT12   ", 8);
  const std::uint8_t halt[] = {0xfa, 0xf4, 0xeb, 0xfd};  // cli; hlt; jmp hlt
  std::memcpy(image.data() + 62, halt, sizeof halt);
  // The signature stays at 510 even when a sector has 1024 bytes.
  image[510] = 0x55;
  image[511] = 0xaa;

  Bytes fat(g.sectorsPerFat * bps, 0);
  // Two 12-bit entries share three bytes, so each write must keep the neighbour's four bits.
  // Cluster 2 starts at byte 3 and uses the low 12 bits of the pair there; cluster 3 starts at
  // byte 4 and uses the high 12. Setting them to 3 and FFFh gives 03 F0 FF.
  auto setFat = [&](std::size_t cluster, std::size_t value) {
    const std::size_t at = cluster + cluster / 2;
    std::size_t pair = fat[at] | fat[at + 1] << 8;
    pair = (cluster & 1) ? (pair & 0x000f) | (value << 4) : (pair & 0xf000) | value;
    Put16(fat, at, pair);
  };
  // Entries 0 and 1 stand for no cluster: the first repeats the media byte, the second is filled
  // with ones.
  setFat(0, 0xf00 | g.media);
  setFat(1, 0xfff);

  const std::size_t root = (g.reservedSectors + g.fatCount * g.sectorsPerFat) * bps;
  std::uint16_t date = 0, time = 0;
  DosNow(&date, &time);
  auto entry = [&](std::size_t index, const std::string& name11, std::uint8_t attr,
                   std::size_t cluster, std::size_t size) {
    const std::size_t at = root + 32 * index;
    std::memcpy(image.data() + at, name11.data(), 11);
    image[at + 11] = attr;
    Put16(image, at + 22, time);
    Put16(image, at + 24, date);
    Put16(image, at + 26, cluster);
    Put32(image, at + 28, size);
  };
  // Attribute 08h marks the volume label. It takes index 0, which is why file i goes to entry i +
  // 1.
  entry(0, "LITVIS     ", 0x08, 0, 0);

  // Data clusters are numbered from 2, hence the `next - 2` when a number is turned into a sector.
  std::size_t next = 2;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& bytesOf = files[i].bytes;
    const std::size_t count = (bytesOf.size() + clusterBytes - 1) / clusterBytes;
    // An empty file must have first cluster 0, as it owns none; giving it `next` would point it at
    // the following file's data.
    entry(i + 1, ShortName(files[i].name), 0x20, count == 0 ? 0 : next, bytesOf.size());
    if (count == 0) continue;
    std::memcpy(image.data() + (dataSector + (next - 2) * g.sectorsPerCluster) * bps,
                bytesOf.data(), bytesOf.size());
    // Files lie in one unbroken run. A file of three clusters starting at 2 gets 2 -> 3, 3 -> 4, 4
    // -> FFFh, the end mark, and the next file starts at 5.
    for (std::size_t c = 0; c < count; ++c) setFat(next + c, c + 1 == count ? 0xfff : next + c + 1);
    next += count;
  }
  // Copied only now, when the chains are complete, so that the copies are identical.
  for (std::size_t copy = 0; copy < g.fatCount; ++copy) {
    std::memcpy(image.data() + (g.reservedSectors + copy * g.sectorsPerFat) * bps, fat.data(),
                fat.size());
  }
  return image;
}

std::vector<std::uint8_t> WrapFdi(const std::vector<std::uint8_t>& sectors, const FatGeometry& g) {
  constexpr std::size_t kHeader = 4096;
  Bytes out(kHeader, 0);
  // The drive type: 90h the 1 MB drive (1024-byte sectors), 30h 1.44 MB,
  // 10h the 640 KB drive.
  const std::size_t type = g.bytesPerSector == 1024 ? 0x90 : g.totalSectors >= 2400 ? 0x30 : 0x10;
  Put32(out, 4, type);
  // The header gives its own length, which is where a reader finds the first sector.
  Put32(out, 8, kHeader);
  Put32(out, 12, sectors.size());
  Put32(out, 16, g.bytesPerSector);
  Put32(out, 20, g.sectorsPerTrack);
  Put32(out, 24, g.heads);
  Put32(out, 28, Cylinders(g));
  out.insert(out.end(), sectors.begin(), sectors.end());
  return out;
}

std::vector<std::uint8_t> WrapD88(const std::vector<std::vector<std::uint8_t>>& disks,
                                  const FatGeometry& g) {
  // 20h bytes of disk header plus a table of 164 four-byte track offsets; the geometry may not
  // have more tracks than that.
  constexpr std::size_t kHeader = 0x2b0;
  const std::size_t tracks = Cylinders(g) * g.heads;
  // The size code N means 128 << N bytes: 3 is 1024, 2 is 512, 1 is 256.
  const std::size_t n = g.bytesPerSector == 1024 ? 3 : g.bytesPerSector == 512 ? 2 : 1;
  Bytes out;
  for (const Bytes& sectors : disks) {
    const std::size_t start = out.size();
    out.resize(start + kHeader, 0);
    std::memcpy(out.data() + start, "LITVIS", 6);
    out[start + 0x1b] = g.bytesPerSector == 1024 || g.sectorsPerTrack >= 15 ? 0x20 : 0x10;
    for (std::size_t t = 0; t < tracks; ++t) {
      // Offsets count from the start of this disk, not of the file, so a second disk has the same
      // table. With 8 sectors of 1024 bytes, track 0 is at 2B0h and track 1 at 688 + 8 * 1040 =
      // 9008.
      Put32(out, start + 0x20 + 4 * t, out.size() - start);
      for (std::size_t r = 1; r <= g.sectorsPerTrack; ++r) {
        Bytes header(16, 0);
        // Tracks alternate between the heads: with two heads, track 3 is cylinder 1, head 1.
        header[0] = static_cast<std::uint8_t>(t / g.heads);
        header[1] = static_cast<std::uint8_t>(t % g.heads);
        header[2] = static_cast<std::uint8_t>(r);
        header[3] = static_cast<std::uint8_t>(n);
        Put16(header, 4, g.sectorsPerTrack);
        Put16(header, 14, g.bytesPerSector);
        out.insert(out.end(), header.begin(), header.end());
        // R counts from 1 but the flat image from 0: track 3, R 1 at 8 sectors per track is sector
        // 24.
        const std::size_t at = (t * g.sectorsPerTrack + r - 1) * g.bytesPerSector;
        out.insert(out.end(), sectors.begin() + static_cast<std::ptrdiff_t>(at),
                   sectors.begin() + static_cast<std::ptrdiff_t>(at + g.bytesPerSector));
      }
    }
    // The disk's size is known only after its last track.
    Put32(out, start + 0x1c, out.size() - start);
  }
  return out;
}

std::vector<MadeFile> ImagesForDisks(std::vector<DiskOutput>& disks, const FatGeometry& geometry) {
  std::vector<MadeFile> images;
  std::vector<DiskOutput> folders;
  // Image targets in their first order, each with the sectors of its disks.
  std::vector<std::pair<fs::path, std::vector<Bytes>>> targets;
  for (DiskOutput& disk : disks) {
    const auto kind = ImageKindForPath(disk.target);
    if (!kind) {
      folders.push_back(std::move(disk));
      continue;
    }
    std::vector<ImageFileEntry> files;
    // The contents are moved out to avoid a second copy in memory, so after a throw `disks` is no
    // longer whole and must not be used.
    for (MadeFile& file : disk.files) files.push_back({file.name, std::move(file.bytes)});
    Bytes sectors;
    try {
      sectors = WriteFatImage(files, geometry);
    } catch (const MakeDiskError& error) {
      throw MakeDiskError(disk.target.string() + ": " + error.what());
    }
    auto same = std::find_if(targets.begin(), targets.end(),
                             [&](const auto& target) { return target.first == disk.target; });
    if (same == targets.end()) {
      targets.emplace_back(disk.target, std::vector<Bytes>{});
      // Adding an element may move the vector's storage, so the iterator from the search is taken
      // anew.
      same = targets.end() - 1;
    } else if (*kind != ImageContainerKind::kD88) {
      throw MakeDiskError("two disks would be made in the one image file " + disk.target.string() +
                          "; only a D88 file holds several");
    }
    same->second.push_back(std::move(sectors));
  }
  for (auto& [target, sectors] : targets) {
    Bytes bytes;
    // A path gets into `targets` only after its kind was found, so the optional has a value, and
    // at least one disk was added, so `sectors[0]` exists.
    switch (*ImageKindForPath(target)) {
      case ImageContainerKind::kRaw:
        bytes = std::move(sectors[0]);
        break;
      case ImageContainerKind::kFdi:
        bytes = WrapFdi(sectors[0], geometry);
        break;
      case ImageContainerKind::kD88:
        bytes = WrapD88(sectors, geometry);
        break;
    }
    images.push_back({target.string(), std::string(bytes.begin(), bytes.end())});
  }
  disks = std::move(folders);
  return images;
}

void WriteImageFile(const fs::path& path, const std::vector<std::uint8_t>& bytes, bool replace) {
  const std::string name = path.string();
  struct stat info {};
  // lstat looks at a link itself, so a link counts as existing even when it points nowhere, and is
  // refused as not regular even with `replace`.
  if (lstat(path.c_str(), &info) == 0) {
    if (!replace) throw MakeDiskError(name + " exists already (use --replace to make it anew)");
    if (!S_ISREG(info.st_mode)) {
      throw MakeDiskError("will not replace " + name + ": it is not a regular file");
    }
  }
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  // The temporary file must be in the target's own folder, since rename cannot cross file systems.
  // mkstemp needs the six X at the end and writes the real name over them.
  std::string temp = (parent / ("." + path.filename().string() + ".make-disk-XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0)
    throw MakeDiskError("cannot make a file in " + parent.string() + ": " + std::strerror(errno));
  auto fail = [&](const std::string& what) {
    // The reason is taken first, because close and unlink may change errno.
    const std::string why = std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return MakeDiskError(what + " " + name + ": " + why);
  };
  // mkstemp makes the file private; an image is an ordinary file, readable
  // as the user's umask allows.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) throw fail("cannot write");
  std::size_t done = 0;
  // write may take only part of the bytes; the loop goes on from where it stopped.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw fail("cannot write");
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (fsync(fd) != 0) throw fail("cannot write");
  // `fail` is not used from here on, as it would close the descriptor a second time.
  if (close(fd) != 0) {
    unlink(temp.c_str());
    throw MakeDiskError("cannot write " + name + ": " + std::strerror(errno));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    unlink(temp.c_str());
    throw MakeDiskError("cannot write " + name + ": " + why);
  }
}

}  // namespace litvis
