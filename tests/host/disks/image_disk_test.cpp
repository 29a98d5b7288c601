// Floppy-disk images made by mtools (an independent FAT writer) and wrapped
// into FDI and D88 by a script of the fixtures, read through the Disk
// interface; damaged copies of them each give the disk error naming what is
// wrong.
#include "host/disks/image_disk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>

#include "host/disks/disk_image.h"
#include "host/disks/fat_file_system.h"
#include "machine/run_time_error.h"
#include "support/bundled_images.h"
#include "support/exit_status.h"
#include "support/test_support.h"
#include "support/tools.h"
#include "support/case_name.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path Image(const std::string& name) { return test::Fixture("images") / name; }

// A path that cannot be opened gives an empty vector, with no failure recorded here, so a missing
// fixture shows up later as an "empty" or mismatching image.
Bytes Load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Calls Read until it returns 0, appending just the n bytes each call delivered, so short reads
// are fine. The default block of 100 does not divide a 1024-byte cluster, so reading FRAG.TXT with
// it also makes reads that straddle cluster ends.
std::string ReadAll(DiskFile& file, std::size_t block = 100) {
  std::string text;
  std::vector<std::uint8_t> buffer(block);
  while (std::size_t n = file.Read(buffer)) text.append(buffer.begin(), buffer.begin() + n);
  return text;
}

// The whole file at `components`, or "<none>" when the disk has no such file.
std::string FileText(const Disk& disk, const std::vector<std::string>& components) {
  auto file = disk.Open(components, "b:test");
  return file ? ReadAll(*file) : "<none>";
}

// The contents expected of FRAG.TXT: 1400 numbered lines of 7 bytes, 9800 in all, which takes 10
// clusters of 1024 bytes. The row ChainEndsBeforeTheSize expects both numbers in its message, so a
// change here needs new fixtures and a new row. The numbering makes a swapped or repeated cluster
// visible.
std::string FragText() {
  std::string text;
  char line[16];
  for (int i = 0; i < 1400; ++i) {
    std::snprintf(line, sizeof line, "%05d\r\n", i);
    text += line;
  }
  return text;
}

class MtoolsImageTest : public testing::TestWithParam<const char*> {};

// Each container must give the same answers, so one list of expectations serves the raw images and
// the wrapped ones alike.
TEST_P(MtoolsImageTest, ReadsEveryKindOfEntryAsMtoolsWroteIt) {
  const auto disks = OpenImageDisks(Image(GetParam()));
  ASSERT_EQ(disks.size(), 1u);
  const Disk& disk = *disks[0];
  EXPECT_EQ(FileText(disk, {"FIRST.TXT"}), "first file\r\n");
  EXPECT_EQ(FileText(disk, {"first.txt"}), "first file\r\n");
  EXPECT_EQ(FileText(disk, {"AFTER.TXT"}), "first file\r\n");
  EXPECT_EQ(FileText(disk, {"frag.txt"}), FragText());
  EXPECT_EQ(FileText(disk, {"sub", "Inner.Txt"}), "inside a folder\r\n");
  EXPECT_EQ(FileText(disk, {"EMPTY.TXT"}), "");
  // The 8.3 name decides; the long name's own entries are passed over.
  EXPECT_EQ(FileText(disk, {"LONGFI~1.TXT"}), "long name\r\n");
  EXPECT_EQ(FileText(disk, {"Long File Name.txt"}), "<none>");
  // Deleted entries, the volume label, folders and missing names are no files.
  EXPECT_EQ(FileText(disk, {"GONE.TXT"}), "<none>");
  EXPECT_EQ(FileText(disk, {"MIDDLE.TXT"}), "<none>");
  EXPECT_EQ(FileText(disk, {"LITVIS"}), "<none>");
  EXPECT_EQ(FileText(disk, {"SUB"}), "<none>");
  // A path that goes on below a plain file, or through a folder that is not there, counts as a
  // missing file and not as a disk error.
  EXPECT_EQ(FileText(disk, {"FIRST.TXT", "X"}), "<none>");
  EXPECT_EQ(FileText(disk, {"NOSUCH", "INNER.TXT"}), "<none>");
  // An image of one disk is described by its path alone; the "(disk 1 of 2)" addition belongs to
  // files holding several.
  EXPECT_EQ(disk.Describe(), Image(GetParam()).string());
}

INSTANTIATE_TEST_SUITE_P(Containers, MtoolsImageTest,
                         testing::Values("hd1024.hdm", "hd1024.fdi", "hd1024.d88", "hd1024.nfd",
                                         "dd720.img", "dd720.d88"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, so "hd1024.hdm" becomes "hd1024_hdm".
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (ch == '.') ch = '_';
                           }
                           return name;
                         });

TEST(ImageDiskTest, ReadsInAnyBlockSizeAcrossClusterEnds) {
  const auto disks = OpenImageDisks(Image("hd1024.hdm"));
  // The sizes cover a single byte, exactly one text line, exactly one 1024-byte cluster, several
  // clusters in one read, and a buffer larger than the whole 9800-byte file.
  for (std::size_t block : {1u, 7u, 1024u, 5000u, 20000u}) {
    auto file = disks[0]->Open({"FRAG.TXT"}, "b:frag.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadAll(*file, block), FragText()) << "block " << block;
  }
}

// Guards the premise of the tests that read FRAG.TXT: were the fixture rebuilt with the file in
// one run of clusters, they would still pass but no longer show that the chain is followed.
TEST(ImageDiskTest, TheFragmentedFileReallyIsFragmented) {
  auto bytes = std::make_shared<const Bytes>(Load(Image("hd1024.hdm")));
  FatFileSystem fat(*bytes, 0);
  const auto entry = fat.Find({"FRAG.TXT"});
  ASSERT_TRUE(entry);
  EXPECT_GT(fat.FileExtents(*entry, "FRAG.TXT").size(), 1u);
  EXPECT_EQ(fat.Geometry().bytesPerSector, 1024u);
  EXPECT_FALSE(fat.IsFat16());
}

TEST(ImageDiskTest, TwoDiskD88HoldsTheBundledControlThenDataDisk) {
  // An empty path means the images could not be built here, which skips the test instead of
  // failing it.
  const fs::path images = test::BundledImages();
  if (images.empty()) LITVIS_SKIP_WITHOUT_TOOL() << "mtools (mformat, mcopy) or python3 is missing";
  const auto disks = OpenImageDisks(images / "bundled.d88");
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_NE(disks[0]->Describe().find("(disk 1 of 2)"), std::string::npos);
  EXPECT_NE(disks[1]->Describe().find("(disk 2 of 2)"), std::string::npos);
  const fs::path data = fs::path(LITVIS_TEST_FIXTURES) / ".." / ".." / "data";
  auto folderText = [](const fs::path& path) {
    const Bytes b = Load(path);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(FileText(*disks[0], {"LITVIS.CNT"}), folderText(data / "control" / "litvis.cnt"));
  // The same name must be absent from the second disk, which shows that the two are kept apart and
  // in order.
  EXPECT_EQ(FileText(*disks[1], {"LITVIS.CNT"}), "<none>");
  int compared = 0;
  for (const auto& item : fs::directory_iterator(data / "data")) {
    EXPECT_EQ(FileText(*disks[1], {item.path().filename().string()}), folderText(item.path()))
        << item.path();
    ++compared;
  }
  // Keeps the loop from passing on an empty or nearly empty folder.
  EXPECT_GT(compared, 60);
}

TEST(ImageDiskTest, ReadsAFat16DiskThatMtoolsMakes) {
  if (std::system("command -v mformat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1") != 0) {
    LITVIS_SKIP_WITHOUT_TOOL() << "mtools (mformat, mcopy) is not installed";
  }
  test::TempDir dir;
  const fs::path image = dir.Path() / "fat16.img";
  const fs::path text = dir.Path() / "frag.txt";
  {
    // The enclosing block closes the stream, so the text is flushed to the file before mcopy reads
    // it.
    std::ofstream out(text, std::ios::binary);
    out << FragText();
  }
  // 5000 sectors of one cluster each: more clusters than FAT12 can count.
  const std::string tool = "MTOOLS_SKIP_CHECK=1 ";
  const std::string at = " -i '" + image.string() + "' ";
  // 100 tracks by 2 heads by 25 sectors make the 5000 sectors; FAT12 ends at 4084 clusters. The &&
  // chain makes the status nonzero as soon as one tool fails.
  ASSERT_EQ(
      std::system((tool + "mformat -C" + at + "-t 100 -h 2 -s 25 -c 1 :: && " + tool + "mmd" + at +
                   "::DEEP && " + tool + "mcopy" + at + "'" + text.string() + "' ::DEEP/FRAG.TXT")
                      .c_str()),
      0);
  const Bytes bytes = Load(image);
  EXPECT_TRUE(FatFileSystem(bytes, 0).IsFat16());
  const auto disks = OpenImageDisks(image);
  EXPECT_EQ(FileText(*disks[0], {"deep", "frag.txt"}), FragText());
}

// The offset of the root folder entry whose 11 name bytes are `name`.
std::size_t RootEntry(const Bytes& image, const char* name) {
  const FatFileSystem fat(image, 0);
  const FatGeometry& g = fat.Geometry();
  // The root folder follows the reserved sectors and the FATs. For the 1.25 MB fixture that is (1
  // + 2 * 2) * 1024 = 5120. The geometry comes from the image itself, so a damaging change must
  // look up its entry before it breaks the boot sector.
  const std::size_t root = (g.reservedSectors + g.fatCount * g.sectorsPerFat) * g.bytesPerSector;
  for (std::size_t at = root; at < root + g.rootEntries * 32; at += 32) {
    if (std::memcmp(image.data() + at, name, 11) == 0) return at;
  }
  // ADD_FAILURE records the failure without leaving the function, so an offset must still be
  // returned; the root's start keeps the caller's arithmetic going in a test that has already
  // failed.
  ADD_FAILURE() << "no entry " << name;
  return root;
}

// Little-endian, without a range check: the caller must make sure that at + 1 lies inside the
// image.
std::uint32_t Le16At(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Sets FAT12 entry `cluster` in both FATs of the 1.25 MB fixture.
void SetFat12(Bytes& image, std::uint32_t cluster, std::uint32_t value) {
  // One reserved sector puts the first FAT at 1024, and its two sectors put the second at 3072.
  // Both copies are changed so that the result does not depend on which one is read.
  for (std::size_t fat : {1024u, 3072u}) {
    // An entry takes a byte and a half: cluster 4 starts at byte 6 of the FAT, and cluster 5 at
    // byte 7, sharing that byte with it.
    const std::size_t at = fat + cluster + cluster / 2;
    std::uint32_t pair = Le16At(image, at);
    // An odd cluster owns the upper 12 bits of the pair and an even one the lower 12; the four
    // bits left over belong to a neighbour and are kept. The value must fit in 12 bits, or an even
    // cluster's would spill into the next entry.
    pair = (cluster & 1) ? (pair & 0x000f) | (value << 4) : (pair & 0xf000) | value;
    image[at] = pair & 0xff;
    image[at + 1] = pair >> 8;
  }
}

// The reverse of SetFat12, reading the first FAT only.
std::uint32_t Fat12(const Bytes& image, std::uint32_t cluster) {
  const std::uint32_t pair = Le16At(image, 1024 + cluster + cluster / 2);
  return (cluster & 1) ? pair >> 4 : pair & 0xfff;
}

TEST(ImageDiskTest, ShiftJisNamesMatchByteForByteAndLettersInEitherCase) {
  Bytes image = Load(Image("hd1024.hdm"));
  const std::size_t at = RootEntry(image, "FIRST   TXT");
  // E5h as the first byte is stored as 05h; 83h 61h is one katakana whose
  // second byte happens to be "a".
  const std::uint8_t name[8] = {0x05, 0x8a, 0x83, 0x61, ' ', ' ', ' ', ' '};
  // Only the eight name bytes change. The extension, start cluster and size stay, so the renamed
  // entry still reads as the text of FIRST.TXT.
  std::memcpy(image.data() + at, name, 8);
  const auto disks = ImageDisksFromBytes(std::make_shared<const Bytes>(image), "sjis.hdm");
  EXPECT_EQ(FileText(*disks[0], {"\xe5\x8a\x83\x61.txt"}), "first file\r\n");
  // 83h 41h is a different character from 83h 61h. Folding case byte by byte, without regard to
  // double-byte characters, would wrongly find the file.
  EXPECT_EQ(FileText(*disks[0], {"\xe5\x8a\x83\x41.TXT"}), "<none>");
}

TEST(ImageDiskTest, BootSectorWithoutBpbFallsBackToTheMediaDescriptor) {
  for (const char* name : {"hd1024.hdm", "dd720.img"}) {
    Bytes image = Load(Image(name));
    // This wipes the BPB but leaves the media descriptor, the first byte of the FAT, which lies
    // beyond the boot sector. The geometry has to come from that byte alone, for both disk
    // formats.
    std::fill(image.begin(), image.begin() + 64, 0);
    const auto disks = ImageDisksFromBytes(std::make_shared<const Bytes>(image), name);
    EXPECT_EQ(FileText(*disks[0], {"FRAG.TXT"}), FragText()) << name;
  }
}

// One damaged image: a change to a fixture's bytes, the file it reads, and a
// part of the error's detail.
struct Damage {
  const char* name;
  const char* fixture;
  // Applied to a freshly loaded copy of the fixture, so no row sees another's damage.
  std::function<void(Bytes&)> change;
  // The path opened on each disk of the image; it matters only for damage that opening the
  // container does not already reveal.
  std::vector<std::string> file;
  const char* detail;
};

// Bytes 26 and 27 of a folder entry hold the file's first cluster.
std::size_t FragFirst(const Bytes& image) {
  return Le16At(image, RootEntry(image, "FRAG    TXT") + 26);
}

// The fixture's 1261568 bytes are 1232 sectors of 1024. Boot sector, FATs and root folder take 11,
// leaving 1221 clusters numbered 2 to 1222, the range the chain errors quote. Cutting the image at
// 16 KiB therefore spares the tables and loses file data. In the D88 rows, 0x2b0 is where track
// 0's first sector header begins, after 0x20 bytes and 164 table slots of 4. Offsets 2, 3 and 14
// in that 16-byte header hold R, the size code and the stored length. Headers need not be in order
// of R: the first is R=8, the third R=6.
const Damage kDamages[] = {
    {"EmptyFile", "hd1024.hdm", [](Bytes& b) { b.clear(); }, {"FIRST.TXT"}, "empty"},
    {"PlainText",
     "hd1024.hdm",
     [](Bytes& b) { b.assign(4000, 'x'); },
     {"FIRST.TXT"},
     "neither a known image container nor a FAT file system"},
    {"BpbOfZeros",
     "hd1024.hdm",
     [](Bytes& b) {
       std::fill(b.begin() + 11, b.begin() + 36, 0);
       b[1024] = 0;  // and no media descriptor to fall back on
     },
     {"FIRST.TXT"},
     "BPB is broken: bytes per sector 0"},
    {"AbsurdSectorsPerCluster",
     "hd1024.hdm",
     [](Bytes& b) {
       // Not a power of two, which FAT requires. Clearing the byte at 1024 again removes the media
       // descriptor, so the bad BPB cannot be replaced by the fallback.
       b[13] = 3;
       b[1024] = 0;
     },
     {"FIRST.TXT"},
     "sectors per cluster 3"},
    {"TablesFillTheDisk",
     "hd1024.hdm",
     [](Bytes& b) {
       // This is the high byte of a 16-bit count, so 2 becomes 0x1002, or 4098 sectors. Two such
       // FATs need 8196 sectors on a disk of 1232.
       b[23] = 0x10;  // sectors per FAT
       b[1024] = 0;
     },
     {"FIRST.TXT"},
     "leaves no room for data"},
    {"ChainLoops",
     "hd1024.hdm",
     [](Bytes& b) {
       std::uint32_t c = static_cast<std::uint32_t>(FragFirst(b));
       const std::uint32_t first = c;
       // Five links on from the first is the file's sixth cluster. Pointing it back at the first
       // closes the loop before the ten clusters the size calls for are reached.
       for (int i = 0; i < 5; ++i) c = Fat12(b, c);
       SetFat12(b, c, first);
     },
     {"FRAG.TXT"},
     "loops"},
    {"ChainLeavesTheDisk",
     "hd1024.hdm",
     [](Bytes& b) { SetFat12(b, static_cast<std::uint32_t>(FragFirst(b)), 0xff0); },
     {"FRAG.TXT"},
     "to 4080, outside 2..1222"},
    {"ChainEndsBeforeTheSize",
     "hd1024.hdm",
     [](Bytes& b) { SetFat12(b, static_cast<std::uint32_t>(FragFirst(b)), 0xfff); },
     {"FRAG.TXT"},
     "ends after 1 clusters, but its size of 9800 bytes needs 10"},
    {"FileStartsOutsideTheDisk",
     "hd1024.hdm",
     [](Bytes& b) {
       const std::size_t at = RootEntry(b, "FIRST   TXT") + 26;
       // Low byte first, giving 0x0fff, or 4095, well above the last cluster 1222.
       b[at] = 0xff;
       b[at + 1] = 0x0f;
     },
     {"FIRST.TXT"},
     "FIRST.TXT starts at cluster 4095"},
    {"FreeClusterInAChain",
     "hd1024.hdm",
     [](Bytes& b) { SetFat12(b, static_cast<std::uint32_t>(FragFirst(b)), 0); },
     {"FRAG.TXT"},
     "to 0, outside"},
    {"FolderContainsItself",
     "hd1024.hdm",
     [](Bytes& b) {
       // INNER.TXT inside SUB becomes a folder that is SUB again.
       const std::size_t sub = Le16At(b, RootEntry(b, "SUB        ") + 26);
       // Boot sector, four FAT sectors and six root sectors come before the data, and cluster
       // numbers start at 2, so cluster 2 lies at 11 * 1024 = 11264.
       const std::size_t folder = (1 + 4 + 6 + sub - 2) * 1024;
       for (std::size_t at = folder; at < folder + 1024; at += 32) {
         if (std::memcmp(b.data() + at, "INNER   TXT", 11) == 0) {
           // Byte 11 holds the attributes, and 10h marks a folder. With the start cluster set to
           // SUB's own, looking for X below INNER.TXT leads back into SUB.
           b[at + 11] = 0x10;
           b[at + 26] = sub & 0xff;
           b[at + 27] = sub >> 8;
         }
       }
     },
     {"SUB", "INNER.TXT", "X"},
     "the folder SUB\\INNER.TXT contains itself"},
    {"ImageCutShort",
     "hd1024.hdm",
     [](Bytes& b) { b.resize(16 * 1024); },
     {"FRAG.TXT"},
     "lies past the end of the image"},
    {"FdiDataPastTheFile",
     "hd1024.fdi",
     [](Bytes& b) { b.resize(b.size() - 1); },
     {"FIRST.TXT"},
     "FDI header states 1261568 bytes of sectors"},
    {"D88TrackPastTheFile",
     "hd1024.d88",
     [](Bytes& b) {
       // Slots are 4-byte little-endian offsets from 0x20 on, so this is the top byte of slot 5
       // and moves the track far past the end of the file.
       b[0x20 + 4 * 5 + 3] = 0x7f;  // track 5 at 7Fxxxxxxh
     },
     {"FIRST.TXT"},
     "track 5 is at 0x7f"},
    {"D88SizePastTheFile",
     "hd1024.d88",
     [](Bytes& b) { b.resize(b.size() - 100); },
     {"FIRST.TXT"},
     "past the end of the file"},
    {"D88SectorNumberOutsideTheTrack",
     "hd1024.d88",
     [](Bytes& b) { b[0x2b0 + 2] = 9; },
     {"FIRST.TXT"},
     "R=9 outside 1..8"},
    {"D88SectorOfAnotherSize",
     "hd1024.d88",
     [](Bytes& b) { b[0x2b0 + 3] = 2; },
     {"FIRST.TXT"},
     "where the disk's sectors hold"},
    {"D88LaterSectorOfAnotherSizeCode",
     "hd1024.d88",
     [](Bytes& b) { b[0x2b0 + 2 * (16 + 1024) + 3] = 2; },
     {"FIRST.TXT"},
     "sector R=6 of track 0 has size code 2 (512 bytes) where the disk's sectors hold 1024"},
    {"D88SectorStoringLessThanItsSize",
     "hd1024.d88",
     [](Bytes& b) { b[0x2b0 + 15] = 0x02; },  // 512 bytes stored for a 1024-byte sector
     {"FIRST.TXT"},
     "sector R=8 of track 0 stores 512 bytes of data where its size code 3 calls for 1024"},
    {"D88TrackSlotRepeated",
     "hd1024.d88",
     [](Bytes& b) { std::memcpy(b.data() + 0x20 + 4 * 1, b.data() + 0x20, 4); },
     {"FIRST.TXT"},
     "D88 disk 1: tracks 0 and 1 name the same place 0x2b0"},
    {"D88TrackBeginsInsideAnother",
     "hd1024.d88",
     [](Bytes& b) {
       // Track 2 said to begin at track 1's second sector.
       const std::uint32_t inside = 0x2330 + 16 + 1024;
       // Copies the host's byte order, so it relies on a little-endian machine. A track holds 8 *
       // 1040 bytes, hence track 1 runs from 0x2330 to 0x43b0, and its second sector starts at
       // 0x2740.
       std::memcpy(b.data() + 0x20 + 4 * 2, &inside, 4);
     },
     {"FIRST.TXT"},
     "D88 disk 1: track 2 at 0x2740 begins inside track 1 (0x2330 to 0x43b0)"},
    {"NfdHeaderSizePastTheFile",
     "hd1024.nfd",
     [](Bytes& b) { b[0x113] = 0x40; },
     {"FIRST.TXT"},
     "NFD header size 1073809936 lies outside"},
    {"NfdDataCutShort",
     "hd1024.nfd",
     [](Bytes& b) { b.resize(b.size() - 1); },
     {"FIRST.TXT"},
     "of track 153 lies past the end of the file"},
    {"NfdSectorNumberOutsideTheTrack",
     "hd1024.nfd",
     [](Bytes& b) { b[0x120 + 2] = 0; },
     {"FIRST.TXT"},
     "R=0 outside 1..8"},
    {"D88GarbageAfterTheDisk",
     "hd1024.d88",
     [](Bytes& b) { b.insert(b.end(), 64, 0xaa); },
     {"FIRST.TXT"},
     "are no D88 disk"},
};

class DamagedImageTest : public testing::TestWithParam<Damage> {};

TEST_P(DamagedImageTest, IsTheDiskErrorNamingTheImageAndTheFault) {
  const Damage& damage = GetParam();
  Bytes image = Load(Image(damage.fixture));
  damage.change(image);
  try {
    const auto disks = ImageDisksFromBytes(std::make_shared<const Bytes>(image), "bad.img");
    // Damage to the container may already be thrown by the line above, damage to the file system
    // by Open. Nothing is read here, so a broken chain has to be noticed when the file is opened,
    // before a program gets any of its data.
    for (const auto& disk : disks) disk->Open(damage.file, "b:file");
    FAIL() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kDiskNotReady);
    // As drive B: reports it: where, then the detail; the image is named in
    // one of them.
    const std::string line = error.Where() + ": " + error.Detail();
    EXPECT_NE(line.find("bad.img"), std::string::npos) << line;
    EXPECT_NE(error.Detail().find(damage.detail), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedImageTest, testing::ValuesIn(kDamages),
                         test::CaseName());

// A D88 disk of one track of `count` sectors of `sector` bytes, named by the
// track table's slots `slots`; the sectors hold `fill`.
Bytes TinyD88(std::size_t sector, std::size_t count, const std::vector<std::size_t>& slots,
              std::uint8_t fill = 0) {
  const std::size_t header = 0x2b0;
  // The fill goes everywhere first; the disk header and each sector header are then cleared, so
  // that it remains in the sectors' data only.
  Bytes d88(header + count * (16 + sector), fill);
  std::fill(d88.begin(), d88.begin() + header, 0);
  d88[0x1b] = 0x20;
  const std::size_t size = d88.size();
  // The disk's total size, little-endian. Eight sectors of 8192 bytes give 688 + 8 * 8208 = 66352,
  // stored as 30 03 01 00.
  for (int i = 0; i < 4; ++i) d88[0x1c + i] = static_cast<std::uint8_t>(size >> (8 * i));
  // Slots must stay below 164, or the write would land in the sector headers. Several slots may
  // name the one track, which is how the repeated-track image is made.
  for (std::size_t t : slots) {
    d88[0x20 + 4 * t] = header & 0xff;
    d88[0x20 + 4 * t + 1] = header >> 8;
  }
  // The size code counts doublings of 128 bytes: 1024 gives 3 and 8192 gives 6.
  unsigned code = 0;
  while ((std::size_t{128} << code) < sector) ++code;
  for (std::size_t r = 1; r <= count; ++r) {
    const std::size_t at = header + (r - 1) * (16 + sector);
    std::fill(d88.begin() + at, d88.begin() + at + 16, 0);
    d88[at + 2] = static_cast<std::uint8_t>(r);
    d88[at + 3] = static_cast<std::uint8_t>(code);
    d88[at + 4] = static_cast<std::uint8_t>(count);
    d88[at + 14] = sector & 0xff;
    d88[at + 15] = static_cast<std::uint8_t>(sector >> 8);
  }
  return d88;
}

std::vector<std::size_t> EverySlot() {
  std::vector<std::size_t> slots(164);
  for (std::size_t t = 0; t < slots.size(); ++t) slots[t] = t;
  return slots;
}

TEST(ImageDiskTest, AD88WhoseSlotsAllNameOneTrackIsRefusedBeforeItIsLaidOut) {
  // 66 KB of file that, every slot counted as a track of its own, would lay
  // out a disk of 10 MB.
  try {
    ImageDisksFromBytes(std::make_shared<const Bytes>(TinyD88(8192, 8, EverySlot())), "huge.d88");
    FAIL() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kDiskNotReady);
    // The message tells which check fired: the repeated slot is reported, and not the size that
    // 164 such tracks would add up to.
    EXPECT_EQ(error.Detail(), "D88 disk 1: tracks 0 and 1 name the same place 0x2b0");
  }
}

// Many tiny disks in one file, each of whose one track sits in the table's
// last slot, so that each would lay out a disk of 4 MB: only the disks the
// drive reads are laid out, and memory stays near the file's size. Run in a
// child under an address-space limit that a layout of every disk would
// overrun many times over.
TEST(ImageDiskTest, OfManyTinyDisksOnlyThoseReadAreLaidOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
#endif
  // Slot 163 makes the disk 164 tracks long: 164 * 24 * 1024 is 4030464 bytes laid out from a file
  // part of 25648.
  const Bytes tiny = TinyD88(1024, 24, {163}, 0xe5);
  // The first disk is the real fixture, so that one disk in the file has a FIRST.TXT to read.
  auto file = std::make_shared<Bytes>(Load(Image("hd1024.d88")));
  while (file->size() + tiny.size() <= kMaxImageBytes) file->insert(file->end(), tiny.begin(), tiny.end());
  const std::size_t disks = 1 + (file->size() - Load(Image("hd1024.d88")).size()) / tiny.size();
  // Checks the premise: if the limits shrank until all the layouts fitted in the child's
  // allowance, the test would pass without proving anything.
  ASSERT_GT(disks * kLargestLayout / 2, std::size_t{1} << 30) << "every layout would take a GB";
  // The limit is set in a child because a lowered hard limit cannot be raised again by an ordinary
  // process and would bind all later tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit, so it neither runs the parent's exit handlers nor goes on
  // with the test suite. Each code names a stage: 3 for the setup, 4 for the disk count or the
  // first disk, 5 and 6 for the second disk, 7 for any other exception.
  if (child == 0) {
    // What the process holds now (the file included), and 64 MiB more.
    std::size_t heldKb = 0;
    // VmSize is the measure RLIMIT_AS limits, unlike resident memory. The number follows the 7
    // characters of "VmSize:"; stoul skips the blanks before it and stops at the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) heldKb = std::stoul(line.substr(7));
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = heldKb * 1024 + (std::size_t{64} << 20);
    if (heldKb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      const auto found = ImageDisksFromBytes(file, "many.d88");
      // All the disks must be counted even though only the first is read.
      if (found.size() != disks || FileText(*found[0], {"FIRST.TXT"}) == "<none>") _exit(4);
      try {
        found[1]->Open({"FIRST.TXT"}, "b:first.txt");  // sectors of E5h: no FAT
        _exit(5);
      } catch (const RunTimeError& error) {
        if (error.Kind() != ErrorKind::kDiskNotReady) _exit(6);
      }
      _exit(0);
    } catch (...) {
      _exit(7);  // std::bad_alloc among them
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(test::ExitedWith(status, 0)) << "7: the disks did not fit in the limit";
}

TEST(ImageDiskTest, AD88WhoseTracksWouldMakeADiskLargerThanAFloppyIsRefused) {
  // One track of eight 8 KiB sectors in the last slot of the track table:
  // 66 KB of file would lay out a disk of 10 MB.
  const std::size_t sector = 8192, count = 8, header = 0x2b0;
  Bytes d88(header + count * (16 + sector), 0);
  d88[0x1b] = 0x20;
  const std::size_t size = d88.size();
  for (int i = 0; i < 4; ++i) d88[0x1c + i] = static_cast<std::uint8_t>(size >> (8 * i));
  // Only the last slot is filled, so no track is repeated and it is the size that has to be
  // refused. Tracks are counted up to the highest slot in use: 164 * 8 * 8192 is 10747904 bytes.
  d88[0x20 + 4 * 163] = header & 0xff;
  d88[0x20 + 4 * 163 + 1] = header >> 8;
  for (std::size_t r = 1; r <= count; ++r) {
    const std::size_t at = header + (r - 1) * (16 + sector);
    d88[at + 2] = static_cast<std::uint8_t>(r);
    d88[at + 3] = 6;
    d88[at + 4] = count;
    d88[at + 14] = sector & 0xff;
    d88[at + 15] = sector >> 8;
  }
  try {
    ImageDisksFromBytes(std::make_shared<const Bytes>(d88), "huge.d88");
    FAIL() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kDiskNotReady);
    EXPECT_EQ(error.Detail(),
              "D88 disk 1: 164 tracks of 8 sectors of 8192 bytes, larger than any floppy");
  }
}

// Returns a text in the error-free case too, so that a caller's search for the expected words
// fails visibly. Exceptions of other types pass through and fail the test.
std::string Detail(const std::function<void()>& run) {
  try {
    run();
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kDiskNotReady);
    return error.Detail();
  }
  return "<no error>";
}

TEST(ImageDiskTest, RefusesWhatIsNoRegularFileOrTooLarge) {
  test::TempDir dir;
  EXPECT_NE(Detail([&] { OpenImageDisks(dir.Path()); }).find("not a regular file"),
            std::string::npos);
  EXPECT_NE(
      Detail([&] { OpenImageDisks(dir.Path() / "missing.hdm"); }).find("No such file or directory"),
      std::string::npos);
  // An ordinary open of a FIFO for reading waits until a writer comes. There is none here, so code
  // that opened it that way would hang instead of reporting an error.
  const fs::path fifo = dir.Path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(Detail([&] { OpenImageDisks(fifo); }).find("not a regular file"), std::string::npos);
  const fs::path huge = dir.Path() / "huge.img";
  { std::ofstream(huge) << 'x'; }
  // One byte over the limit, made by extending the file, so that no large content has to be
  // written.
  fs::resize_file(huge, kMaxImageBytes + 1);
  EXPECT_NE(Detail([&] { OpenImageDisks(huge); }).find("larger than any floppy-disk image"),
            std::string::npos);
}

TEST(ImageDiskTest, LeavesTheImageFileAsItWas) {
  test::TempDir dir;
  const fs::path copy = dir.Path() / "copy.d88";
  fs::copy_file(Image("hd1024.d88"), copy);
  const Bytes before = Load(copy);
  struct stat was {};
  // Taken after the copy is made and loaded, so that only what the disks do falls between the two
  // stat calls.
  ASSERT_EQ(stat(copy.c_str(), &was), 0);
  {
    // The disks are destroyed at the end of this block, so a write made on closing would also be
    // caught.
    const auto disks = OpenImageDisks(copy);
    EXPECT_EQ(FileText(*disks[0], {"FRAG.TXT"}), FragText());
  }
  struct stat now {};
  ASSERT_EQ(stat(copy.c_str(), &now), 0);
  EXPECT_EQ(Load(copy), before);
  EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  // The change time moves even if a program writes and then sets the modification time back, since
  // setting it is itself a change.
  EXPECT_EQ(now.st_ctim.tv_nsec, was.st_ctim.tv_nsec);
}

}  // namespace
}  // namespace litvis
