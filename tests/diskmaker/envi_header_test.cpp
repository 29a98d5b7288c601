// ENVI headers as large as a real library's, read in work that grows with
// their size: every byte of a long list looked at a bounded number of
// times, sizes checked before a list is taken apart, and spectra named by
// an index rather than by a scan of every name. The work is counted, never
// timed.

#include "diskmaker/sources/envi_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diskmaker/sources/library_folder.h"
#include "diskmaker/sources/source_error.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/test_support.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

// A library of `lines` spectra of `samples` float32 channels: its header
// (with `lists` after the sizes) and a data file of the size it says.
void WriteLibrary(const fs::path& folder, long samples, long lines, const std::string& lists) {
  test::WriteFile(folder / "lib.hdr", "ENVI\nsamples = " + std::to_string(samples) +
                                          "\nlines = " + std::to_string(lines) +
                                          "\nbands = 1\ndata type = 4\nbyte order = 0\n" + lists);
  test::WriteFile(folder / "lib.sli", "");
  fs::resize_file(folder / "lib.sli", static_cast<std::uintmax_t>(samples * lines * 4));
}

// "{ 1.0000,\n 1.0001,\n ... }": one value a line, as libraries write long
// lists.
std::string ListOneALine(const std::string& key, long count) {
  std::string text = key + " = {\n";
  for (long i = 0; i < count; ++i) {
    text += " " + std::to_string(1.0 + static_cast<double>(i) * 1e-5);
    text += i + 1 < count ? ",\n" : "}\n";
  }
  return text;
}

TEST(EnviHeader, ALongListIsReadLookingAtEachByteABoundedNumberOfTimes) {
  test::TempDir dir;
  constexpr long kSamples = 100000;  // the most a library may have
  WriteLibrary(dir.Path(), kSamples, 1, ListOneALine("wavelength", kSamples));
  const std::uintmax_t headerBytes = fs::file_size(dir.Path() / "lib.hdr");
  const LibraryFolder folder(dir.Path().string());
  EnviHeaderWork work;
  const std::unique_ptr<SpectrumFile> library = OpenEnviLibrary(folder, "lib.sli", &work);
  EXPECT_EQ(library->Read(0).wavelengths.size(), static_cast<std::size_t>(kSamples));
  // A search of the whole list for its '}' at every line would look at
  // about 50,000 times as many.
  EXPECT_LE(work.bytesExamined, 6 * headerBytes);
  EXPECT_EQ(work.listItems, static_cast<std::size_t>(kSamples));
}

struct SizeCase {
  const char* name;
  long samples;
  long listed;  // wavelengths in the header's list
  std::string expected;
};

class EnviHeaderSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EnviHeaderSizes, AreRefusedBeforeAnyListIsTakenApart) {
  const SizeCase& c = GetParam();
  test::TempDir dir;
  // A million channels would make a 4 MB data file; the header alone is
  // what is refused, so the data file may be left empty.
  test::WriteFile(dir.Path() / "lib.hdr",
                  "ENVI\nsamples = " + std::to_string(c.samples) +
                      "\nlines = 1\nbands = 1\ndata type = 4\n" + ListOneALine("wavelength", c.listed));
  test::WriteFile(dir.Path() / "lib.sli", "");
  const LibraryFolder folder(dir.Path().string());
  EnviHeaderWork work;
  try {
    OpenEnviLibrary(folder, "lib.sli", &work);
    ADD_FAILURE() << "read";
  } catch (const SourceError& error) {
    EXPECT_EQ(std::string(error.what()), c.expected);
  }
  EXPECT_EQ(work.listItems, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnviHeaderSizes,
    ::testing::Values(SizeCase{"AMillionSamples", 1000000, 1000,
                               "lib.hdr line 2, field samples: is not 1 to 100000"},
                      SizeCase{"AListLongerThanSamplesSays", 20, 200000,
                               "lib.hdr line 6, field wavelength: holds 200000 values; samples "
                               "says 20"}),
    test::CaseName());

TEST(EnviHeader, SpectraAreNamedByIndexNotByScanningEveryName) {
  test::TempDir dir;
  constexpr long kSpectra = 40000;
  std::string names = "spectra names = {\n";
  for (long i = 0; i < kSpectra; ++i) {
    // Spectra 2 and 3 share a name, which then names neither.
    const long n = i == 2 ? 1 : i;
    names += " sample " + std::to_string(n) + (i + 1 < kSpectra ? ",\n" : "}\n");
  }
  WriteLibrary(dir.Path(), 2, kSpectra, "wavelength = {1.0, 2.0}\n" + names);
  const LibraryFolder folder(dir.Path().string());
  EnviHeaderWork work;
  const std::unique_ptr<SpectrumFile> library = OpenEnviLibrary(folder, "lib.sli", &work);
  ASSERT_EQ(library->Count(), static_cast<std::size_t>(kSpectra));
  work.nameLookups = 0;
  for (long i = 0; i < kSpectra; ++i) library->NameOf(static_cast<std::size_t>(i));
  EXPECT_EQ(work.nameLookups, static_cast<std::size_t>(kSpectra)) << "one probe a name";
  EXPECT_EQ(library->NameOf(0), "sample 0");
  EXPECT_EQ(library->NameOf(1), "2") << "a shared name names neither spectrum";
  EXPECT_EQ(library->NameOf(2), "3");
  EXPECT_EQ(library->NameOf(kSpectra - 1), "sample 39999");
  work.nameLookups = 0;
  EXPECT_EQ(library->Select("sample 39999"), static_cast<std::size_t>(kSpectra - 1));
  EXPECT_EQ(library->Select("40000"), static_cast<std::size_t>(kSpectra - 1));
  EXPECT_EQ(library->Select("sample 1"), 2u) << "the last of a shared name, as before";
  EXPECT_LE(work.nameLookups, 2u);
}

}  // namespace
}  // namespace litvis
