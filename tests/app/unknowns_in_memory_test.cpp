// An unknown read from files held in memory (what a client sends the
// server) is the unknown read from the same files on disk: every format,
// the files a spectrum needs beside it or above it included, and nothing
// outside the files given is reached.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/match_unknowns.h"
#include "diskmaker/sources/library_folder.h"
#include "diskmaker/sources/source_error.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

struct MemoryCase {
  const char* name;
  const char* folder;               // a fixture folder, or "data" for the bundled disk's
  std::vector<const char*> files;   // inside it; the first is the unknown
};

class UnknownInMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(UnknownInMemory, IsTheUnknownReadFromDisk) {
  const MemoryCase& c = GetParam();
  const fs::path folder = std::string(c.folder) == "data"
                              ? fs::path(LITVIS_SOURCE_DATA_DIR) / "data"
                              : test::Fixture(c.folder);
  MemoryFiles files;
  for (const char* file : c.files)
    files[file] = std::make_shared<const std::string>(test::ReadBytes(folder / file));
  const LibraryFolder memory("the upload", std::move(files));

  UnknownReader reader;
  const std::string diskPath = (folder / c.files[0]).string();
  const std::vector<UnknownSpectrum> fromDisk = reader.Read(diskPath);
  const std::vector<UnknownSpectrum> fromMemory = reader.ReadFrom(memory, c.files[0]);
  ASSERT_EQ(fromMemory.size(), fromDisk.size());
  ASSERT_FALSE(fromDisk.empty());
  for (std::size_t i = 0; i < fromDisk.size(); ++i) {
    SCOPED_TRACE(fromDisk[i].name);
    ASSERT_EQ(fromDisk[i].error, "");
    ASSERT_EQ(fromMemory[i].error, "");
    EXPECT_EQ(fromMemory[i].name, c.files[0] + fromDisk[i].name.substr(diskPath.size()));
    ASSERT_TRUE(fromMemory[i].spectrum && fromDisk[i].spectrum);
    EXPECT_EQ(fromMemory[i].spectrum->wavelength, fromDisk[i].spectrum->wavelength);
    EXPECT_EQ(fromMemory[i].spectrum->reflectance, fromDisk[i].spectrum->reflectance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, UnknownInMemory,
    ::testing::Values(
        MemoryCase{"EnviLibraryWithItsHeader", "sources/envi", {"asd_be.sli", "asd_be.hdr"}},
        MemoryCase{"CsvTable", "sources/csv", {"kaolinite_beckman_nm.tsv"}},
        MemoryCase{"EcostressText", "sources/ecostress", {"mineral.sulfate.alunite.hs295.txt"}},
        // Read as the viewer reads it, through a disk over the same files.
        MemoryCase{"OwnSpectrumWithItsWavelengthFile", "data", {"U7A00736.ref", "beckman.wvl"}},
        // The wavelength table one folder above the chapter.
        MemoryCase{"UsgsWithItsTableAbove",
                   "usgs_library/ASCIIdata/ASCIIdata_splib07a",
                   {"ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt",
                    "splib07a_Wavelengths_BECK_Beckman_0.2-3.0_microns.txt"}}),
    test::CaseName());

// Without the file a spectrum needs, the unknown is refused naming the
// file as sent, as it is on disk; names that would lead out of the folder
// are refused before anything is read.
TEST(UnknownInMemory, WithoutItsCompanionIsRefusedAsOnDisk) {
  UnknownReader reader;
  for (const auto& [from, file] : {std::pair{test::Fixture("sources/envi"), "asd_be.sli"},
                                   std::pair{fs::path(LITVIS_SOURCE_DATA_DIR) / "data", "U7A00736.ref"}}) {
    SCOPED_TRACE(file);
    const std::string bytes = test::ReadBytes(from / file);
    test::TempDir alone;
    test::WriteFile(alone.Path() / file, bytes);
    const std::vector<UnknownSpectrum> onDisk = reader.Read((alone.Path() / file).string());
    const LibraryFolder memory("the upload", {{file, std::make_shared<const std::string>(bytes)}});
    const std::vector<UnknownSpectrum> inMemory = reader.ReadFrom(memory, file);
    ASSERT_EQ(inMemory.size(), 1u);
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(inMemory[0].name, file);
    EXPECT_FALSE(inMemory[0].spectrum);
    EXPECT_NE(inMemory[0].error, "");
    EXPECT_EQ(inMemory[0].error.find(alone.Path().string()), std::string::npos) << inMemory[0].error;
    EXPECT_EQ(inMemory[0].error.find("the upload"), std::string::npos) << inMemory[0].error;
  }

  // The wavelength file is found whatever its letter case, as on a disk.
  const fs::path data = fs::path(LITVIS_SOURCE_DATA_DIR) / "data";
  const LibraryFolder capitals(
      "the upload",
      {{"U7A00736.ref", std::make_shared<const std::string>(test::ReadBytes(data / "U7A00736.ref"))},
       {"BECKMAN.WVL", std::make_shared<const std::string>(test::ReadBytes(data / "beckman.wvl"))}});
  const std::vector<UnknownSpectrum> read = reader.ReadFrom(capitals, "U7A00736.ref");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].error, "");
  EXPECT_TRUE(read[0].spectrum);

  const LibraryFolder sli("the upload", {{"asd_be.sli", std::make_shared<const std::string>("x")}});
  for (const char* name : {"../x.csv", "/etc/passwd", "a/../../x.csv"}) {
    EXPECT_THROW(LibraryFolder("the upload", {{name, std::make_shared<const std::string>("")}}),
                 SourceError)
        << name;
  }
  EXPECT_THROW(sli.Open("../asd_be.sli"), SourceError);
  EXPECT_THROW(sli.Open("/etc/passwd"), SourceError);
  EXPECT_FALSE(sli.Head("asd_be.hdr", 16));
}

}  // namespace
}  // namespace litvis
