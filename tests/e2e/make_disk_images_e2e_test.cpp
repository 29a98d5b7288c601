// make-disk writing floppy-disk images: mtools (an independent FAT reader)
// finds the very files make-disk writes into folders, and the program shows
// the same screens from the images as from the folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/test_support.h"
#include "support/tools.h"

namespace litvis {
namespace {

using test::Names;

namespace fs = std::filesystem;
using test::RunLitvis;

const fs::path kLibrary = test::Fixture("diskmaker/usgs_splib07");

class MakeDiskImages : public ::testing::Test {
 protected:
  // Writes a catalogue of two samples with CR LF line ends, in binary mode so they stay as given.
  // The temporary stream closes at the end of the statement, so the file is complete before
  // make-disk reads it.
  void SetUp() override {
    const std::string chapter = "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals/";
    std::ofstream(Path("catalog.csv"), std::ios::binary)
        << "sample.sampleId,sample.sampleName,lab.measurementId,spectrum.file\r\n"
        << "CM9,Kaolinite,KAOL1," << chapter << "splib07a_Kaolinite_CM9_BECKb_AREF.txt\r\n"
        << "HS295.3B,Alunite,alun2," << chapter << "splib07a_Alunite_HS295.3B_ASDFRa_AREF.txt\r\n";
  }
  fs::path Path(const std::string& name) const { return dir_.Path() / name; }
  // Runs make-disk on the catalogue with both outputs inside the test's folder. The tests choose
  // the kind of output by name alone: "control" gives a folder, "control.hdm" an image. The status
  // is left to the caller, because some tests expect a refusal.
  test::RunResult Make(const std::string& control, const std::string& data,
                       std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"make-disk",   "--catalog",       Path("catalog.csv"),
                                     "--library",   kLibrary.string(), "--control-disk",
                                     Path(control), "--data-disk",     Path(data)};
    args.insert(args.end(), more.begin(), more.end());
    return RunLitvis(args, "");
  }
  // GoogleTest builds a new fixture object for each test, so the same output names can be used
  // again without meeting files of another test.
  test::TempDir dir_;
};

TEST_F(MakeDiskImages, MtoolsFindsTheFilesOfTheFoldersByteForByte) {
  if (std::system("command -v mcopy >/dev/null 2>&1 && command -v mdir >/dev/null 2>&1") != 0)
    LITVIS_SKIP_WITHOUT_TOOL() << "mtools (mdir, mcopy) is not installed";
  // The folders made from the same catalogue are the reference for the images.
  ASSERT_EQ(Make("control", "data").status, 0);
  const auto made = Make("control.hdm", "data.img");
  ASSERT_EQ(made.status, 0) << made.err;
  for (const auto& [folder, image] : {std::pair{"control", "control.hdm"}, {"data", "data.img"}}) {
    const fs::path out = Path(std::string(folder) + "-out");
    fs::create_directory(out);
    // Makes mtools skip its own plausibility checks of the disk's geometry.
    const std::string tools = "MTOOLS_SKIP_CHECK=1 ";
    const std::string at = " -i '" + Path(image).string() + "' ";
    // The double colon stands for the image given with -i. Standard error is joined in, so a
    // complaint from mdir appears in the failure message below.
    const std::string label = tools + "mdir" + at + ":: 2>&1";
    FILE* pipe = popen(label.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[512];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) listing.append(buffer, n);
    // The exit status is not used: if mdir fails, the volume label is missing from the listing and
    // the next check reports it.
    pclose(pipe);
    EXPECT_NE(listing.find("Volume in drive : is LITVIS"), std::string::npos) << listing;
    // mcopy writes the names as the disk has them; the folder has the names
    // make-disk chose, so they are compared without letter case.
    ASSERT_EQ(std::system((tools + "mcopy -n" + at + "'::*' '" + out.string() + "/'").c_str()), 0);
    std::vector<std::string> want = Names(Path(folder)), got = Names(out);
    // With equal counts, finding every wanted file in the loop below also rules out extra files on
    // the image.
    ASSERT_EQ(got.size(), want.size()) << folder;
    for (const std::string& name : want) {
      std::string upper = name;
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(test::ReadBytes(out / upper), test::ReadBytes(Path(folder) / name)) << folder << "/" << name;
    }
  }
}

TEST_F(MakeDiskImages, TheProgramShowsTheSameScreensFromEveryKindOfImage) {
  ASSERT_EQ(Make("control", "data").status, 0);
  ASSERT_EQ(Make("control.hdm", "data.fdi").status, 0);
  // Naming one D88 file for both disks puts two disks into it, which the last run reads through a
  // single --drive.
  const auto both = Make("both.d88", "both.d88", {"--geometry", "1.44m"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"both.d88", "catalog.csv", "control",
                                                          "control.hdm", "data", "data.fdi"}));
  const std::string input = "\n1\n\n\n\n\n\n\n\n2\n\n\n\n\n\n\n\n-1\n";
  // Takes the list by value, so putting the display options in front changes only its own copy.
  // Every run gets the same input, which is what makes the whole outputs comparable.
  const auto view = [&](std::vector<std::string> disks) {
    disks.insert(disks.begin(), {"--display", "transcript"});
    return RunLitvis(disks, input);
  };
  const auto folders =
      view({"--control-disk", Path("control").string(), "--data-disk", Path("data").string()});
  ASSERT_EQ(folders.status, 0) << folders.err;
  const auto images = view(
      {"--control-disk", Path("control.hdm").string(), "--data-disk", Path("data.fdi").string()});
  EXPECT_EQ(images.status, 0) << images.err;
  EXPECT_EQ(images.out, folders.out);
  const auto d88 = view({"--drive", Path("both.d88").string()});
  EXPECT_EQ(d88.status, 0) << d88.err;
  EXPECT_EQ(d88.out, folders.out);
}

TEST_F(MakeDiskImages, RefusalsLeaveEveryFileAsItWas) {
  ASSERT_EQ(Make("control.hdm", "data.d88").status, 0);
  // Kept to show at the end that neither the refused runs nor the accepted ones under other names
  // touched this image.
  const std::string before = test::ReadBytes(Path("control.hdm"));
  const auto again = Make("control.hdm", "data.d88");
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("exists already (use --replace"), std::string::npos) << again.err;
  // Both names are new, so only the geometry can be the cause of the refusal; the listing further
  // down shows that neither file was created.
  const auto geometry = Make("new.hdm", "new.d88", {"--geometry", "360k"});
  EXPECT_EQ(geometry.status, 2);
  EXPECT_EQ(geometry.err,
            "litvis make-disk: unknown --geometry 360k; use 2hd, 1.44m, 1.2m, 720k or 640k "
            "(try litvis make-disk --help)\n");
  const auto two = Make("one.hdm", "one.fdi");
  EXPECT_EQ(two.status, 0) << two.err;
  const auto shared = Make("same.fdi", "same.fdi");
  EXPECT_EQ(shared.status, 0) << "one raw or FDI image for both is one disk: " << shared.err;
  EXPECT_EQ(test::ReadBytes(Path("control.hdm")), before);
  // The one and same files come from the two accepted runs; new.hdm and new.d88 are absent.
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"catalog.csv", "control.hdm", "data.d88",
                                                          "one.fdi", "one.hdm", "same.fdi"}))
      << "no half-made image or hidden file";
  // Comes last because it may rewrite control.hdm, which has to be compared with the earlier bytes
  // first. The names are those refused above, so --replace alone makes the difference.
  const auto replaced = Make("control.hdm", "data.d88", {"--replace"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
}

}  // namespace
}  // namespace litvis
