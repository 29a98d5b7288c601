#include "host/disks/disk_image.h"

#include <algorithm>
#include <cstring>

namespace litvis {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

std::string Hex(std::size_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// A sector of a container that stores each sector with its own ID: the
// track it belongs to, its R number and where its data begins in the file.
struct StoredSector {
  std::size_t track;
  unsigned r;
  std::size_t data;
};

// Sector counts come from the file: a disk they would make larger than any
// floppy is refused before it is laid out.
void CheckLayoutSize(std::size_t tracks, std::size_t perTrack, std::size_t sectorSize,
                     const std::string& which) {
  if (tracks * perTrack * sectorSize > kLargestLayout) {
    throw DamagedImageError(which + ": " + std::to_string(tracks) + " tracks of " +
                            std::to_string(perTrack) + " sectors of " + std::to_string(sectorSize) +
                            " bytes, larger than any floppy");
  }
}

// Every sector in its place by its R number, so the disk reads in logical
// order; a sector that was never formatted stays zero.
SectorImage PlaceSectors(const Bytes& file, const std::vector<StoredSector>& sectors,
                         std::size_t tracks, std::size_t perTrack, std::size_t sectorSize,
                         ContainerKind kind, const std::string& which) {
  CheckLayoutSize(tracks, perTrack, sectorSize, which);
  auto linear = std::make_shared<Bytes>(tracks * perTrack * sectorSize, 0);
  for (const StoredSector& sector : sectors) {
    if (sector.r < 1 || sector.r > perTrack) {
      throw DamagedImageError(which + ": track " + std::to_string(sector.track) +
                              " has a sector numbered R=" + std::to_string(sector.r) +
                              " outside 1.." + std::to_string(perTrack));
    }
    const std::size_t place = (sector.track * perTrack + sector.r - 1) * sectorSize;
    std::memcpy(linear->data() + place, file.data() + sector.data, sectorSize);
  }
  SectorImage disk;
  disk.kind = kind;
  disk.sectorSize = sectorSize;
  disk.size = linear->size();
  disk.storage = std::move(linear);
  return disk;
}

// FDI: eight little-endian words (reserved 0, drive type, header size, data
// size, sector size, sectors per track, surfaces, cylinders), then the
// sectors in order after the header.
constexpr std::size_t kFdiFields = 32;

bool LooksLikeFdi(const Bytes& file) {
  if (file.size() < kFdiFields || Le32(file, 0) != 0) return false;
  const std::uint64_t header = Le32(file, 8), data = Le32(file, 12), sector = Le32(file, 16);
  const std::uint64_t sectors = Le32(file, 20), surfaces = Le32(file, 24),
                      cylinders = Le32(file, 28);
  if (header < kFdiFields || header > 65536) return false;
  if (sector < 128 || sector > 8192 || (sector & (sector - 1)) != 0) return false;
  if (sectors == 0 || sectors > 255 || surfaces == 0 || surfaces > 2 || cylinders == 0 ||
      cylinders > 255) {
    return false;
  }
  return data == sector * sectors * surfaces * cylinders;
}

SectorImage ReadFdi(const std::shared_ptr<const Bytes>& file) {
  const Bytes& b = *file;
  const std::uint64_t header = Le32(b, 8), data = Le32(b, 12);
  if (header + data > b.size()) {
    throw DamagedImageError("FDI header states " + std::to_string(data) +
                            " bytes of sectors after " + std::to_string(header) +
                            " bytes of header, but the file has only " + std::to_string(b.size()) +
                            " bytes");
  }
  SectorImage disk;
  disk.kind = ContainerKind::kFdi;
  disk.sectorSize = Le32(b, 16);
  disk.storage = file;
  disk.offset = static_cast<std::size_t>(header);
  disk.size = static_cast<std::size_t>(data);
  return disk;
}

// D88: a header of name (17 bytes), reserved bytes, write-protect flag at
// 1Ah, media type at 1Bh, the disk's size at 1Ch and from 20h a table of
// track offsets from the disk's start, 164 entries (some writers keep 160);
// each track is a run of sectors, each with a 16-byte ID header.
constexpr std::size_t kD88TableStart = 0x20;
constexpr std::size_t kD88MaxTracks = 164;
constexpr std::size_t kD88SectorHeader = 16;
constexpr std::size_t kD88SmallestHeader = kD88TableStart + 4 * 160;

bool LooksLikeD88(const Bytes& file, std::size_t start) {
  if (file.size() - start < kD88TableStart + 4) return false;
  const std::uint8_t protect = file[start + 0x1a];
  const std::uint8_t media = file[start + 0x1b];
  if (protect != 0x00 && protect != 0x10) return false;
  if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) {
    return false;
  }
  const std::uint64_t size = Le32(file, start + 0x1c);
  if (size < kD88SmallestHeader) return false;
  // The first track begins right after the table.
  const std::uint64_t first = Le32(file, start + kD88TableStart);
  return first == 0 || (first >= kD88SmallestHeader && first < size);
}

// One D88 disk as the first pass found it: where it lies and its geometry,
// every sector checked to lie inside it. Laying it out is the second pass.
struct D88Disk {
  std::string which;
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::size_t> tracks;  // where each track begins in the file; 0 for none
  std::size_t sectorSize = 0;       // 0 until the first sector is seen
  std::size_t perTrack = 0;
};

// Walks every sector of every track, checking each against the disk's end
// and sector size, and gives each to `visit` (track, R, where its data
// begins). Returns where each track's last sector ends, by track.
template <class Visit>
std::vector<std::size_t> WalkD88Sectors(const Bytes& file, D88Disk& disk, const Visit& visit) {
  const std::string& which = disk.which;
  std::vector<std::size_t> trackEnds(disk.tracks.size(), 0);
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    if (disk.tracks[t] == 0) continue;
    std::size_t at = disk.tracks[t];
    std::size_t count = 0;
    for (std::size_t s = 0; count == 0 || s < count; ++s) {
      if (at + kD88SectorHeader > disk.end) {
        throw DamagedImageError(which + ": a sector header of track " + std::to_string(t) +
                                " lies past the disk's end");
      }
      if (s == 0) count = Le16(file, at + 4);
      if (count == 0)
        throw DamagedImageError(which + ": track " + std::to_string(t) + " states no sectors");
      const unsigned r = file[at + 2];
      const unsigned n = file[at + 3];
      const std::size_t dataSize = Le16(file, at + 14);
      const std::string sector = "sector R=" + std::to_string(r) + " of track " + std::to_string(t);
      if (n > 6) {
        throw DamagedImageError(which + ": " + sector + " has size code " + std::to_string(n));
      }
      const std::size_t length = std::size_t{128} << n;
      if (disk.sectorSize == 0) disk.sectorSize = length;
      if (length != disk.sectorSize) {
        throw DamagedImageError(which + ": " + sector + " has size code " + std::to_string(n) +
                                " (" + std::to_string(length) +
                                " bytes) where the disk's sectors hold " +
                                std::to_string(disk.sectorSize));
      }
      if (dataSize < length) {
        throw DamagedImageError(which + ": " + sector + " stores " + std::to_string(dataSize) +
                                " bytes of data where its size code " + std::to_string(n) +
                                " calls for " + std::to_string(length));
      }
      if (at + kD88SectorHeader + dataSize > disk.end) {
        throw DamagedImageError(which + ": " + sector + " runs past the disk's end");
      }
      visit(t, r, at + kD88SectorHeader);
      at += kD88SectorHeader + dataSize;
    }
    trackEnds[t] = at;
    disk.perTrack = std::max(disk.perTrack, count);
  }
  return trackEnds;
}

// The first pass over one disk of a D88 file: its track table, its sectors
// and what laying it out would cost, all checked before anything is
// allocated for it.
D88Disk FindD88Disk(const Bytes& file, std::size_t start, std::size_t number) {
  D88Disk disk;
  disk.which = "D88 disk " + std::to_string(number);
  const std::string& which = disk.which;
  const std::uint64_t size = Le32(file, start + 0x1c);
  if (size > file.size() - start) {
    throw DamagedImageError(which + " at " + Hex(start) + " states " + std::to_string(size) +
                            " bytes, past the end of the file");
  }
  disk.start = start;
  disk.end = start + static_cast<std::size_t>(size);

  // The table ends where the first track begins, at most 164 entries.
  std::size_t tableEntries = kD88MaxTracks;
  for (std::size_t i = 0; i < tableEntries; ++i) {
    const std::size_t at = start + kD88TableStart + 4 * i;
    if (at + 4 > disk.end) {
      tableEntries = i;
      break;
    }
    const std::uint32_t offset = Le32(file, at);
    if (offset != 0) tableEntries = std::min(tableEntries, (offset - kD88TableStart) / 4);
  }
  for (std::size_t i = 0; i < tableEntries; ++i) {
    const std::uint32_t offset = Le32(file, start + kD88TableStart + 4 * i);
    if (offset != 0 && (offset < kD88TableStart + 4 * tableEntries || offset >= size)) {
      throw DamagedImageError(which + ": track " + std::to_string(i) + " is at " + Hex(offset) +
                              ", outside the disk's " + std::to_string(size) + " bytes");
    }
    disk.tracks.push_back(offset == 0 ? 0 : start + offset);
  }
  while (!disk.tracks.empty() && disk.tracks.back() == 0) disk.tracks.pop_back();
  if (disk.tracks.empty()) throw DamagedImageError(which + " holds no track");

  // Each track's sectors are its own: a slot that names a track another
  // slot names, or begins inside another track, would make a few bytes of
  // file stand for a whole disk.
  const std::vector<std::size_t> trackEnds =
      WalkD88Sectors(file, disk, [](std::size_t, unsigned, std::size_t) {});
  std::vector<std::size_t> order;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t)
    if (disk.tracks[t] != 0) order.push_back(t);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) {
              return disk.tracks[a] != disk.tracks[b] ? disk.tracks[a] < disk.tracks[b] : a < b;
            });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::size_t before = order[i - 1], track = order[i];
    if (disk.tracks[track] == disk.tracks[before]) {
      throw DamagedImageError(which + ": tracks " + std::to_string(before) + " and " +
                              std::to_string(track) +
                              " name the same place " + Hex(disk.tracks[track] - start));
    }
    if (disk.tracks[track] < trackEnds[before]) {
      throw DamagedImageError(which + ": track " + std::to_string(track) + " at " +
                              Hex(disk.tracks[track] - start) + " begins inside track " +
                              std::to_string(before) + " (" + Hex(disk.tracks[before] - start) +
                              " to " + Hex(trackEnds[before] - start) + ")");
    }
  }
  if (disk.sectorSize == 0) throw DamagedImageError(which + " holds no sector");
  CheckLayoutSize(disk.tracks.size(), disk.perTrack, disk.sectorSize, which);
  return disk;
}

// The second pass: the disk's sectors in logical order.
SectorImage LayOutD88Disk(const Bytes& file, D88Disk disk) {
  std::vector<StoredSector> sectors;
  WalkD88Sectors(file, disk, [&](std::size_t track, unsigned r, std::size_t data) {
    sectors.push_back({track, r, data});
  });
  return PlaceSectors(file, sectors, disk.tracks.size(), disk.perTrack, disk.sectorSize,
                      ContainerKind::kD88, disk.which);
}

// NFD revision 0: a 120h-byte header (signature, comment, header size at
// 110h, write protection, heads), then 163 tracks of 26 sector IDs of 16
// bytes each (C, H, R, N, ...; C = FFh marks an unused slot); the sector data
// follows the header in the order of the IDs.
constexpr char kNfdSignature[] = "T98FDDIMAGE.R0";
constexpr std::size_t kNfdIds = 0x120;
constexpr std::size_t kNfdTracks = 163;
constexpr std::size_t kNfdSlots = 26;
constexpr std::size_t kNfdSmallestHeader = kNfdIds + kNfdTracks * kNfdSlots * 16 + 16;

bool LooksLikeNfd(const Bytes& file) {
  return file.size() >= sizeof kNfdSignature &&
         std::memcmp(file.data(), kNfdSignature, sizeof kNfdSignature) == 0;
}

SectorImage ReadNfd(const Bytes& file) {
  const std::string which = "NFD";
  if (file.size() < kNfdSmallestHeader) {
    throw DamagedImageError(which + " header cut short: " + std::to_string(file.size()) +
                            " bytes of at least " + std::to_string(kNfdSmallestHeader));
  }
  std::size_t at = Le32(file, 0x110);
  if (at < kNfdSmallestHeader || at > file.size()) {
    throw DamagedImageError(which + " header size " + std::to_string(at) +
                            " lies outside the file's " + std::to_string(file.size()) + " bytes");
  }
  std::vector<StoredSector> sectors;
  std::size_t sectorSize = 0;
  std::size_t perTrack = 0;
  std::size_t tracks = 0;
  for (std::size_t t = 0; t < kNfdTracks; ++t) {
    std::size_t count = 0;
    for (std::size_t slot = 0; slot < kNfdSlots; ++slot) {
      const std::size_t id = kNfdIds + (t * kNfdSlots + slot) * 16;
      if (file[id] == 0xff) continue;
      const unsigned r = file[id + 2];
      const unsigned n = file[id + 3];
      if (n > 6) {
        throw DamagedImageError(which + ": sector R=" + std::to_string(r) + " of track " +
                                std::to_string(t) + " has size code " + std::to_string(n));
      }
      const std::size_t length = std::size_t{128} << n;
      if (sectorSize == 0) sectorSize = length;
      if (length != sectorSize) {
        throw DamagedImageError(which + ": sector R=" + std::to_string(r) + " of track " +
                                std::to_string(t) + " holds " + std::to_string(length) +
                                " bytes where the disk's sectors hold " +
                                std::to_string(sectorSize));
      }
      if (length > file.size() - at) {
        throw DamagedImageError(which + ": the data of sector R=" + std::to_string(r) +
                                " of track " + std::to_string(t) +
                                " lies past the end of the file");
      }
      sectors.push_back({t, r, at});
      at += length;
      ++count;
    }
    if (count != 0) tracks = t + 1;
    perTrack = std::max(perTrack, count);
  }
  if (sectors.empty()) throw DamagedImageError(which + " holds no sector");
  return PlaceSectors(file, sectors, tracks, perTrack, sectorSize, ContainerKind::kNfd, which);
}

}  // namespace

std::vector<ContainedDisk> FindDisks(std::shared_ptr<const std::vector<std::uint8_t>> file) {
  const Bytes& b = *file;
  if (b.empty()) throw UnknownImageError("the file is empty");
  std::vector<ContainedDisk> disks;
  const auto laidOut = [](SectorImage image) {
    return ContainedDisk{image.kind, [image] { return image; }};
  };
  // FDI first: its header is checked whole, while a D88 header has fewer
  // fixed values.
  if (LooksLikeNfd(b)) {
    disks.push_back(laidOut(ReadNfd(b)));
    return disks;
  }
  if (LooksLikeFdi(b)) {
    disks.push_back(laidOut(ReadFdi(file)));
    return disks;
  }
  if (LooksLikeD88(b, 0)) {
    std::size_t start = 0;
    while (start < b.size()) {
      if (!disks.empty() && !LooksLikeD88(b, start)) {
        throw DamagedImageError("the " + std::to_string(b.size() - start) +
                                " bytes after D88 disk " + std::to_string(disks.size()) +
                                " are no D88 disk");
      }
      D88Disk disk = FindD88Disk(b, start, disks.size() + 1);
      start = disk.end;
      disks.push_back({ContainerKind::kD88, [file, disk = std::move(disk)] {
                         return LayOutD88Disk(*file, disk);
                       }});
    }
    return disks;
  }
  // Anything else may be raw sectors; the file system decides.
  SectorImage raw;
  raw.storage = file;
  raw.size = b.size();
  disks.push_back(laidOut(std::move(raw)));
  return disks;
}

std::vector<SectorImage> ReadContainer(std::shared_ptr<const std::vector<std::uint8_t>> file) {
  std::vector<SectorImage> images;
  for (const ContainedDisk& disk : FindDisks(std::move(file))) images.push_back(disk.layout());
  return images;
}

}  // namespace litvis
