// The images make-disk writes, read back by mtools (an independent FAT
// reader) and by the program's own image reader.
#include "diskmaker/fat_image_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "diskmaker/make_disk_error.h"
#include "host/disks/disk_image.h"
#include "support/files.h"
#include "support/test_support.h"
#include "support/tools.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Both tools are probed in one shell line joined by &&, so the status is 0 only when mcopy and
// mdir are both on the path. The redirections keep the probe silent.
bool HaveMtools() {
  return std::system("command -v mcopy >/dev/null 2>&1 && command -v mdir >/dev/null 2>&1") == 0;
}

// Returns what the command writes to standard output; error text is included only when the command
// itself redirects it with 2>&1, as the callers do. The exit status is dropped, so a failed
// command shows only in its text or in a file it did not write. If the pipe cannot be opened the
// result is empty.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Binary mode matters: a text stream may rewrite line-end bytes on some platforms and so change
// the image.
void Save(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The i / 251 term breaks the 256-byte period that i * 7 alone would have, so clusters read in the
// wrong order give different text. With seed 1, byte 0 is 13, while byte 1024 is 7168 + 13 + 4 =
// 7185, which masks to 17.
std::string Pattern(std::size_t size, int seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) & 0xff);
  return text;
}

// The sizes cover the cluster edge cases: with 1024-byte clusters, 12345 bytes leave 57 in a
// thirteenth cluster, 2048 bytes fill two exactly, and EMPTY has no data at all. The lower-case
// names check that lookups work whatever case the disk stores.
std::vector<ImageFileEntry> SomeFiles() {
  return {{"litvis.cnt", Pattern(12345, 1)},
          {"U7A00419.ref", Pattern(11000, 2)},
          {"EMPTY", ""},
          {"asd.wvl", Pattern(2048, 3)}};
}

// The program's own reader on the disk: the container, then the file at
// the root. (The image Disk cannot be named beside the make-disk output
// types, so the test goes one layer down.)
struct MadeDisk {
  // Must stay declared before fat: members are built in declaration order, and fat is built from
  // the bytes of this member, not from the parameter that has been moved away.
  SectorImage image;
  FatFileSystem fat;
  explicit MadeDisk(SectorImage sectors)
      : image(std::move(sectors)), fat(image.Bytes(), image.sectorSize) {}
};

// Each disk is held by pointer, so growing the vector moves only pointers and leaves every
// MadeDisk, with the fat built over its own image, where it is.
std::vector<std::unique_ptr<MadeDisk>> ReadImage(const Bytes& bytes) {
  std::vector<std::unique_ptr<MadeDisk>> disks;
  for (SectorImage& image : ReadContainer(std::make_shared<const Bytes>(bytes))) {
    disks.push_back(std::make_unique<MadeDisk>(std::move(image)));
  }
  return disks;
}

std::string ReadBack(const MadeDisk& disk, const std::string& name) {
  const auto entry = disk.fat.Find({name});
  if (!entry) return "<none>";
  std::string text;
  for (const Extent& extent : disk.fat.FileExtents(*entry, name)) {
    const auto bytes = disk.image.Bytes().subspan(extent.offset, extent.length);
    text.append(bytes.begin(), bytes.end());
  }
  return text;
}

// The parameter is a geometry name as GeometryNamed takes it; the tests dereference the result at
// once, so every name listed below must be a known one.
class GeometryTest : public testing::TestWithParam<const char*> {};

TEST_P(GeometryTest, MtoolsReadsBackTheSameFilesAndTheLabel) {
  if (!HaveMtools()) LITVIS_SKIP_WITHOUT_TOOL() << "mtools (mdir, mcopy) is not installed";
  const FatGeometry geometry = *GeometryNamed(GetParam());
  test::TempDir dir;
  const fs::path image = dir.Path() / "disk.img";
  Save(image, WriteFatImage(SomeFiles(), geometry));
  // The image covers the whole disk, free clusters included, however little the files fill.
  EXPECT_EQ(fs::file_size(image), geometry.TotalBytes());
  // This setting makes mtools skip its own sanity checks on the disk's geometry, which less common
  // formats can fail.
  const std::string env = "MTOOLS_SKIP_CHECK=1 ";
  const std::string listing = Shell(env + "mdir -i '" + image.string() + "' :: 2>&1");
  EXPECT_NE(listing.find("Volume in drive : is LITVIS"), std::string::npos) << listing;
  // mdir pads the base name to eight columns and puts the extension after a blank, so litvis.cnt
  // shows as LITVIS, three blanks, CNT. The match also shows that the writer stored the lower-case
  // names in capitals.
  for (const char* shown : {"LITVIS   CNT", "U7A00419 REF", "EMPTY", "ASD      WVL"}) {
    EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;
  }
  for (const ImageFileEntry& file : SomeFiles()) {
    const fs::path out = dir.Path() / ("out-" + file.name);
    // The -n switch keeps mcopy from asking before it overwrites, since nobody is there to answer.
    // The single quotes hold the paths together in the shell.
    Shell(env + "mcopy -n -i '" + image.string() + "' '::" + file.name + "' '" + out.string() +
          "' 2>&1");
    EXPECT_EQ(test::ReadBytes(out), file.bytes) << file.name;
  }
}

TEST_P(GeometryTest, TheProgramReadsEveryContainerOfIt) {
  const FatGeometry geometry = *GeometryNamed(GetParam());
  const Bytes raw = WriteFatImage(SomeFiles(), geometry);
  // The same raw image goes in bare, as FDI and as a D88 of one disk, so a failure in just one of
  // them points at that wrapper and not at the FAT writer.
  for (const Bytes& container : {raw, WrapFdi(raw, geometry), WrapD88({raw}, geometry)}) {
    const auto disks = ReadImage(container);
    ASSERT_EQ(disks.size(), 1u);
    for (const ImageFileEntry& file : SomeFiles())
      EXPECT_EQ(ReadBack(*disks[0], file.name), file.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Standard, GeometryTest,
                         testing::Values("2hd", "1.44m", "1.2m", "720k", "640k"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the two
                           // names with a dot are spelled out; the others get a leading g, as in
                           // g2hd.
                           std::string name = info.param;
                           return name == "1.44m"  ? std::string("m144")
                                  : name == "1.2m" ? std::string("m12")
                                                   : "g" + name;
                         });

// Each disk holds a file the other lacks, so swapped or merged disks would be caught, not just a
// wrong count.
TEST(FatImageWriterTest, TwoDisksInOneD88ComeBackInOrder) {
  const FatGeometry geometry = *GeometryNamed("2hd");
  const Bytes control = WriteFatImage({{"LITVIS.CNT", "control"}}, geometry);
  const Bytes data = WriteFatImage({{"A.REF", "data"}}, geometry);
  const auto disks = ReadImage(WrapD88({control, data}, geometry));
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(ReadBack(*disks[0], "litvis.cnt"), "control");
  EXPECT_EQ(ReadBack(*disks[1], "a.ref"), "data");
  EXPECT_EQ(ReadBack(*disks[1], "litvis.cnt"), "<none>");
}

// Turns the refusal into text that can be compared. Only MakeDiskError is caught; any other
// exception escapes and fails the test.
std::string ErrorOf(const std::vector<ImageFileEntry>& files, const char* geometry = "2hd") {
  try {
    WriteFatImage(files, *GeometryNamed(geometry));
  } catch (const MakeDiskError& error) {
    return error.what();
  }
  return "<no error>";
}

TEST(FatImageWriterTest, ACatalogueThatDoesNotFitNamesTheBytesOver) {
  // 1221 clusters of 1024 bytes are free on a 2HD disk; one byte more takes
  // a whole cluster more.
  EXPECT_EQ(ErrorOf({{"BIG.REF", std::string(1221 * 1024, 'x')}}), "<no error>");
  // The total counts file bytes, 1250304 + 1, but the excess counts whole clusters, so a single
  // byte too many is reported as 1024.
  EXPECT_EQ(ErrorOf({{"BIG.REF", std::string(1221 * 1024, 'x')}, {"ONE.REF", "y"}}),
            "the files (1250305 bytes) do not fit on the 2hd disk: 1024 bytes over");
  // 640 KB: 634 clusters of 1024 bytes (two 512-byte sectors).
  EXPECT_EQ(ErrorOf({{"BIG.REF", std::string(700 * 1024, 'x')}}, "640k"),
            "the files (716800 bytes) do not fit on the 640k disk: 67584 bytes over");
}

TEST(FatImageWriterTest, RefusesNamesThatAreNoShortNamesAndTooManyFiles) {
  EXPECT_EQ(ErrorOf({{"toolongname.ref", "x"}}),
            "the file name toolongname.ref does not fit a disk's 8.3 names");
  EXPECT_EQ(ErrorOf({{"a.refs", "x"}}), "the file name a.refs does not fit a disk's 8.3 names");
  EXPECT_EQ(ErrorOf({{"a b.ref", "x"}}), "the file name a b.ref does not fit a disk's 8.3 names");
  // Short names ignore case, so these two collide; the message gives the later file's spelling.
  EXPECT_EQ(ErrorOf({{"A.REF", "x"}, {"a.ref", "y"}}),
            "two files would both be a.ref on the 2hd disk");
  // F0.REF to F191.REF are distinct and one byte each, needing 192 of the 1221 clusters, so
  // neither a name clash nor the space limit can be what refuses them.
  std::vector<ImageFileEntry> many;
  for (int i = 0; i < 192; ++i) many.push_back({"F" + std::to_string(i) + ".REF", "x"});
  EXPECT_EQ(ErrorOf(many), "192 files do not fit on the 2hd disk, whose root folder holds 191");
}

// The extension is matched without regard to case. No value comes back for a path without an
// extension or with one that names no container.
TEST(FatImageWriterTest, ExtensionsChooseTheContainer) {
  EXPECT_EQ(ImageKindForPath("c.HDM"), ImageContainerKind::kRaw);
  EXPECT_EQ(ImageKindForPath("c.img"), ImageContainerKind::kRaw);
  EXPECT_EQ(ImageKindForPath("d.fdi"), ImageContainerKind::kFdi);
  EXPECT_EQ(ImageKindForPath("d.D88"), ImageContainerKind::kD88);
  EXPECT_EQ(ImageKindForPath("d.88d"), ImageContainerKind::kD88);
  EXPECT_EQ(ImageKindForPath("disks/control"), std::nullopt);
  EXPECT_EQ(ImageKindForPath("a.cnt"), std::nullopt);
}

TEST(FatImageWriterTest, WritingAnImageLeavesNothingBehindOnFailureAndReplacesOnlyWhenAsked) {
  test::TempDir dir;
  const fs::path path = dir.Path() / "c.hdm";
  WriteImageFile(path, {1, 2, 3}, false);
  EXPECT_EQ(test::ReadBytes(path), std::string("\1\2\3"));
  // Without leave to replace, an existing file is refused and its old bytes must survive, which
  // the next line checks.
  EXPECT_THROW(WriteImageFile(path, {4}, false), MakeDiskError);
  EXPECT_EQ(test::ReadBytes(path), std::string("\1\2\3"));
  WriteImageFile(path, {4}, true);
  EXPECT_EQ(test::ReadBytes(path), std::string("\4"));
  // A folder in the way is refused even when replacing is allowed.
  fs::create_directory(dir.Path() / "folder.hdm");
  EXPECT_THROW(WriteImageFile(dir.Path() / "folder.hdm", {4}, true), MakeDiskError);
  EXPECT_THROW(WriteImageFile(dir.Path() / "missing" / "x.hdm", {4}, false), MakeDiskError);
  std::size_t entries = 0;
  // Counted after the failed writes, so a temporary file left by any of them in this folder would
  // raise the number.
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 2u);  // c.hdm and folder.hdm, no staging file
}

}  // namespace
}  // namespace litvis
