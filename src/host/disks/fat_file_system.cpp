/*
 * Mounting happens in the constructor: it settles one geometry, from the BPB or by matching the
 * first FAT's opening bytes against a table, then derives the byte offsets and the cluster count
 * the other methods rely on. A lookup starts with Find, which walks folder by folder from the root
 * and returns an entry; FileExtents turns that entry into byte runs on the disk. Both follow
 * cluster links through Chain, which reads them one at a time with FatEntry and throws on a link
 * that leaves the valid range or loops. No file data is copied: results are offsets into the
 * caller's bytes, which must outlive the object.
 */
#include "host/disks/fat_file_system.h"

#include <algorithm>
#include <array>

#include "host/disks/disk_image.h"

namespace litvis {

namespace {

constexpr std::size_t kEntrySize = 32;
constexpr std::uint8_t kAttrVolume = 0x08;
constexpr std::uint8_t kAttrFolder = 0x10;
constexpr std::uint8_t kAttrLongName = 0x0f;

// Row order matters: when several rows share a media byte and none matches the image size,
// GeometryByMedia settles for the earliest.
constexpr std::array<FatGeometry, 5> kStandard{{
    // bytes, sectors/cluster, reserved, FATs, root entries, sectors, media,
    // sectors/FAT, sectors/track, heads
    {1024, 1, 1, 2, 192, 1232, 0xfe, 2, 8, 2},  // 2HD 1.25 MB
    {512, 1, 1, 2, 224, 2880, 0xf0, 9, 18, 2},  // 2HD 1.44 MB
    {512, 1, 1, 2, 224, 2400, 0xf9, 7, 15, 2},  // 2HC 1.2 MB
    {512, 2, 1, 2, 112, 1440, 0xf9, 3, 9, 2},   // 2DD 720 KB
    {512, 2, 1, 2, 112, 1280, 0xfb, 2, 8, 2},   // 2DD 640 KB
}};

// There is no bounds check here, so callers must know that at + 1 lies inside the span.
std::size_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::size_t>(b[at]) | static_cast<std::size_t>(b[at + 1]) << 8;
}

std::size_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return Le16(b, at) | Le16(b, at + 2) << 16;
}

// Clearing the lowest set bit leaves 0 only for a power of two. Zero would pass that test too, so
// low must be at least 1.
bool PowerOfTwo(std::size_t value, std::size_t low, std::size_t high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

// The first BPB value that no FAT12/16 disk can have, or empty.
std::string BpbFault(const FatGeometry& g) {
  // The sector and cluster sizes are later used as divisors, so a zero must be caught here.
  if (!PowerOfTwo(g.bytesPerSector, 128, 4096))
    return "bytes per sector " + std::to_string(g.bytesPerSector);
  if (!PowerOfTwo(g.sectorsPerCluster, 1, 128))
    return "sectors per cluster " + std::to_string(g.sectorsPerCluster);
  if (g.reservedSectors == 0) return "no reserved sector";
  if (g.fatCount == 0 || g.fatCount > 4) return "FAT count " + std::to_string(g.fatCount);
  if (g.rootEntries == 0) return "no root folder entries";
  if (g.totalSectors == 0) return "no sectors";
  if (g.sectorsPerFat == 0) return "no sectors per FAT";
  // A media byte of 0 is let through, as is anything from F0h up.
  if (g.media < 0xf0 && g.media != 0) return "media descriptor " + std::to_string(g.media);
  return {};
}

FatGeometry BpbOf(std::span<const std::uint8_t> boot) {
  FatGeometry g;
  g.bytesPerSector = Le16(boot, 11);
  g.sectorsPerCluster = boot[13];
  g.reservedSectors = Le16(boot, 14);
  g.fatCount = boot[16];
  g.rootEntries = Le16(boot, 17);
  g.totalSectors = Le16(boot, 19);
  g.media = boot[21];
  g.sectorsPerFat = Le16(boot, 22);
  g.sectorsPerTrack = Le16(boot, 24);
  g.heads = Le16(boot, 26);
  // A zero 16-bit sector count means that the count is in the 32-bit field at offset 32.
  if (g.totalSectors == 0) g.totalSectors = Le32(boot, 32);
  return g;
}

// A standard geometry whose media descriptor opens the first FAT, the image
// size deciding between those that share a descriptor.
std::optional<FatGeometry> GeometryByMedia(std::span<const std::uint8_t> disk,
                                           std::size_t sectorSize) {
  // Holds the first row whose media byte fits, in case no row also fits the size. For F9h and
  // 737280 bytes, the 1.2 MB row is remembered first, but the 720 KB row (1440 * 512) matches
  // exactly and is returned.
  std::optional<FatGeometry> byMedia;
  for (const FatGeometry& g : kStandard) {
    if (sectorSize != 0 && g.bytesPerSector != sectorSize) continue;
    const std::size_t fat = g.reservedSectors * g.bytesPerSector;
    if (disk.size() < fat + 3) continue;
    if (disk[fat] != g.media || disk[fat + 1] != 0xff || disk[fat + 2] != 0xff) continue;
    if (disk.size() == g.TotalBytes()) return g;
    if (!byMedia) byMedia = g;
  }
  return byMedia;
}

// The 8.3 name of a directory entry as "NAME.EXT", padding dropped.
std::string EntryName(std::span<const std::uint8_t> e) {
  std::string name(reinterpret_cast<const char*>(e.data()), 8);
  // 05h stands for a first byte E5h, which would otherwise mark the entry
  // deleted; it is a common Shift-JIS lead byte.
  if (static_cast<std::uint8_t>(name[0]) == 0x05) name[0] = static_cast<char>(0xe5);
  // For a field of nothing but spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so
  // the whole string is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  std::string ext(reinterpret_cast<const char*>(e.data() + 8), 3);
  ext.erase(ext.find_last_not_of(' ') + 1);
  if (!ext.empty()) name += "." + ext;
  return name;
}

// The gap from A0h to DFh is left out because Shift-JIS uses it for single-byte characters such as
// half-width katakana.
bool IsShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

// ASCII letters match in either case; a double-byte character matches byte
// for byte, its second byte included even where it falls among the letters.
bool SameName(const std::string& onDisk, const std::string& wanted) {
  if (onDisk.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < onDisk.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(onDisk[i]);
    unsigned char b = static_cast<unsigned char>(wanted[i]);
    // A lead byte in the last position has no partner and falls through to the single-byte
    // comparison. The equal lengths checked above keep wanted[i + 1] in range.
    if (IsShiftJisLead(a) && i + 1 < onDisk.size()) {
      if (a != b || onDisk[i + 1] != wanted[i + 1]) return false;
      ++i;
      continue;
    }
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::span<const FatGeometry> StandardGeometries() { return kStandard; }

FatFileSystem::FatFileSystem(std::span<const std::uint8_t> disk, std::size_t sectorSize)
    : disk_(disk) {
  if (disk.size() < 512) {
    // Smaller than any boot sector.
    throw UnknownImageError("neither a known image container nor a FAT file system");
  }
  // An x86 jump opens every boot sector that carries a BPB.
  const bool claimsBpb = disk[0] == 0xeb || disk[0] == 0xe9;
  geometry_ = BpbOf(disk);
  std::string fault = BpbFault(geometry_);
  if (fault.empty() && sectorSize != 0 && geometry_.bytesPerSector != sectorSize) {
    fault = "bytes per sector " + std::to_string(geometry_.bytesPerSector) + " on a disk of " +
            std::to_string(sectorSize) + "-byte sectors";
  }
  // Without the opening jump, even plausible BPB values are dropped in favour of the media lookup.
  // The jump also picks the error when that lookup fails: damaged if a BPB was claimed, unknown
  // otherwise.
  if (!fault.empty() || !claimsBpb) {
    if (auto standard = GeometryByMedia(disk, sectorSize)) {
      geometry_ = *standard;
    } else if (claimsBpb) {
      throw DamagedImageError("the boot sector's BPB is broken: " + fault);
    } else {
      throw UnknownImageError("neither a known image container nor a FAT file system");
    }
  }

  const FatGeometry& g = geometry_;
  const std::size_t bps = g.bytesPerSector;
  // The root folder is rounded up to whole sectors. On the 1.25 MB format, 192 * 32 = 6144 bytes
  // take 6 sectors, so data starts at sector 1 + 2 * 2 + 6 = 11.
  const std::size_t rootSectors = (g.rootEntries * kEntrySize + bps - 1) / bps;
  const std::size_t dataSector = g.reservedSectors + g.fatCount * g.sectorsPerFat + rootSectors;
  // Must come before the subtraction below, which is unsigned and would wrap.
  if (dataSector >= g.totalSectors) {
    throw DamagedImageError("the BPB leaves no room for data: " + std::to_string(dataSector) +
                            " sectors of tables on a disk of " + std::to_string(g.totalSectors));
  }
  fatOffset_ = g.reservedSectors * bps;
  rootOffset_ = fatOffset_ + g.fatCount * g.sectorsPerFat * bps;
  dataOffset_ = dataSector * bps;
  clusterBytes_ = g.sectorsPerCluster * bps;
  // Sectors left over at the end that do not fill a cluster are not counted.
  const std::size_t clusters = (g.totalSectors - dataSector) / g.sectorsPerCluster;
  if (clusters == 0) throw DamagedImageError("the BPB leaves no whole cluster for data");
  if (clusters >= 65525) {
    throw DamagedImageError(std::to_string(clusters) +
                            " clusters: a FAT32 disk, which no floppy is");
  }
  clusterCount_ = static_cast<std::uint32_t>(clusters);
  // The cluster count alone decides the FAT width: 4084 clusters are still FAT12, 4085 are FAT16.
  fat16_ = clusters >= 4085;
  const std::size_t fatBytes = g.sectorsPerFat * bps;
  // Two entries are added because cluster numbers start at 2. FAT12 packs an entry in 12 bits, so
  // 1221 clusters need (1223 * 3 + 1) / 2 = 1835 bytes. Together with the check of dataOffset_
  // below, this keeps FatEntry inside the disk for clusters up to clusterCount_ + 1.
  const std::size_t needed = fat16_ ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
  if (fatBytes < needed) {
    throw DamagedImageError("a FAT of " + std::to_string(fatBytes) + " bytes cannot map " +
                            std::to_string(clusters) + " clusters");
  }
  // Only the tables must be present in full. An image cut short in the data area still mounts, and
  // Chain throws when it reaches a cluster that is not there.
  if (dataOffset_ > disk.size()) {
    throw DamagedImageError("the FAT and root folder end at byte " + std::to_string(dataOffset_) +
                            ", past the image's " + std::to_string(disk.size()) + " bytes");
  }
}

std::uint32_t FatFileSystem::FatEntry(std::uint32_t cluster) const {
  if (fat16_) return static_cast<std::uint32_t>(Le16(disk_, fatOffset_ + 2 * cluster));
  // Two FAT12 entries share three bytes. With 05 60 00 at offset 6, cluster 4 reads 6005h at
  // offset 6 and keeps the low 12 bits, 005h; cluster 5 reads 0060h at offset 7 and shifts down to
  // 006h.
  const std::size_t pair = Le16(disk_, fatOffset_ + cluster + cluster / 2);
  return static_cast<std::uint32_t>((cluster & 1) ? pair >> 4 : pair & 0xfff);
}

std::vector<std::uint32_t> FatFileSystem::Chain(std::uint32_t first, std::size_t limit,
                                                const std::string& name) const {
  // Values from here up end a chain. The bad-cluster mark just below, like a free entry's 0, lies
  // outside 2..last and is rejected as a broken link.
  const std::uint32_t end = fat16_ ? 0xfff8 : 0xff8;
  const std::uint32_t last = clusterCount_ + 1;
  std::vector<std::uint32_t> chain;
  std::vector<bool> seen(clusterCount_ + std::size_t{2});
  std::uint32_t cluster = first;
  // Zero means no link has been followed yet, which selects the wording of the error; a cluster
  // that passed the range check cannot be 0.
  std::uint32_t from = 0;
  // Reaching the limit stops the walk without looking at later links. A chain that ends sooner is
  // returned short, and the caller must judge whether that is an error.
  while (chain.size() < limit) {
    if (cluster < 2 || cluster > last) {
      throw DamagedImageError(from == 0
                                  ? name + " starts at cluster " + std::to_string(cluster) +
                                        ", outside 2.." + std::to_string(last)
                                  : "the FAT chain of " + name + " goes from cluster " +
                                        std::to_string(from) + " to " + std::to_string(cluster) +
                                        ", outside 2.." + std::to_string(last));
    }
    // The range check has to come first, since it keeps this index within seen.
    if (seen[cluster]) {
      throw DamagedImageError("the FAT chain of " + name + " loops back from cluster " +
                              std::to_string(from) + " to " + std::to_string(cluster));
    }
    seen[cluster] = true;
    // The whole cluster must be in the image, even if a file uses only part of it.
    if (dataOffset_ + (cluster - 2 + std::size_t{1}) * clusterBytes_ > disk_.size()) {
      throw DamagedImageError("cluster " + std::to_string(cluster) + " of " + name +
                              " lies past the end of the image");
    }
    chain.push_back(cluster);
    from = cluster;
    cluster = FatEntry(cluster);
    if (cluster >= end) break;
  }
  return chain;
}

std::vector<Extent> FatFileSystem::FolderExtents(std::uint32_t firstCluster,
                                                 const std::string& name) const {
  // Cluster 0 stands for the root folder, which has a fixed area before the data and no FAT chain.
  if (firstCluster == 0) {
    const std::size_t length = geometry_.rootEntries * kEntrySize;
    return {{rootOffset_, std::min(length, disk_.size() - rootOffset_)}};
  }
  std::vector<Extent> extents;
  // The limit is one more than the number of clusters, so a looping folder hits the repeat check
  // before the limit can cut it off.
  for (std::uint32_t c : Chain(firstCluster, clusterCount_ + std::size_t{1}, name)) {
    extents.push_back({dataOffset_ + (c - 2) * clusterBytes_, clusterBytes_});
  }
  return extents;
}

std::optional<FatFileSystem::Entry> FatFileSystem::Find(
    const std::vector<std::string>& components) const {
  // The walk starts from a made-up entry for the root, which is also the result when components is
  // empty.
  Entry folder{0, 0, true};
  std::vector<std::uint32_t> ancestors{0};
  std::string path;
  for (const std::string& component : components) {
    if (!folder.folder) return std::nullopt;
    std::optional<Entry> found;
    bool ended = false;
    for (const Extent& extent :
         FolderExtents(folder.firstCluster, path.empty() ? "the root folder" : path)) {
      for (std::size_t at = 0; at + kEntrySize <= extent.length && !ended; at += kEntrySize) {
        const auto e = disk_.subspan(extent.offset + at, kEntrySize);
        // A zero first byte ends the folder, so the flag also stops the search of its remaining
        // extents.
        if (e[0] == 0x00) {
          ended = true;
          break;
        }
        const std::uint8_t attr = e[11];
        if (e[0] == 0xe5 || attr == kAttrLongName || (attr & kAttrVolume) != 0) continue;
        if (e[0] == '.') continue;
        if (!SameName(EntryName(e), component)) continue;
        found = Entry{static_cast<std::uint32_t>(Le16(e, 26)),
                      static_cast<std::uint32_t>(Le32(e, 28)), (attr & kAttrFolder) != 0};
        break;
      }
      if (found || ended) break;
    }
    if (!found) return std::nullopt;
    path += (path.empty() ? "" : "\\") + component;
    if (found->folder) {
      // Compares first clusters with those of the folders already entered. The list begins with 0,
      // so a subfolder entry pointing at cluster 0 is refused too.
      if (std::find(ancestors.begin(), ancestors.end(), found->firstCluster) != ancestors.end()) {
        throw DamagedImageError("the folder " + path + " contains itself");
      }
      ancestors.push_back(found->firstCluster);
    }
    folder = *found;
  }
  return folder;
}

std::vector<Extent> FatFileSystem::FileExtents(const Entry& entry, const std::string& name) const {
  // An empty file normally has first cluster 0, which Chain would reject, so it must return before
  // the walk.
  if (entry.size == 0) return {};
  const std::size_t needed = (entry.size + clusterBytes_ - 1) / clusterBytes_;
  const std::vector<std::uint32_t> chain = Chain(entry.firstCluster, needed, name);
  if (chain.size() < needed) {
    throw DamagedImageError("the FAT chain of " + name + " ends after " +
                            std::to_string(chain.size()) + " clusters, but its size of " +
                            std::to_string(entry.size) + " bytes needs " + std::to_string(needed));
  }
  std::vector<Extent> extents;
  std::size_t left = entry.size;
  for (std::uint32_t c : chain) {
    const std::size_t offset = dataOffset_ + (c - 2) * clusterBytes_;
    // The last cluster counts only for the bytes still left. A 3000-byte file in 1024-byte
    // clusters needs 3 of them, with lengths 1024, 1024 and 952; if they are adjacent, they merge
    // into one extent of 3000.
    const std::size_t length = std::min(left, clusterBytes_);
    // Neighbouring clusters read as one run.
    if (!extents.empty() && extents.back().offset + extents.back().length == offset) {
      extents.back().length += length;
    } else {
      extents.push_back({offset, length});
    }
    left -= length;
  }
  return extents;
}

}  // namespace litvis
