// The spectral-library formats read through their one registry: every
// spectrum of a file read anywhere with its units normalised, a file told
// by its first bytes, text read in bounded lines, files larger than a
// library refused before they are read, and ENVI libraries (written by
// python3-spectral) read with what their headers say.

#include "diskmaker/sources/spectrum_formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diskmaker/sources/source_error.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/make_disk_run.h"
#include "support/test_support.h"
#include "support/usgs_fixture.h"

namespace litvis {
namespace {

namespace fs = std::filesystem;

using test::UsgsValues;
using test::WriteFile;

const fs::path kSources = test::Fixture("sources");
// Not every library here is faulty: with_fwhm and nan_ignored are read successfully below.
const fs::path kFaults = test::Fixture("envi_faults");
const fs::path kUsgs = test::UsgsFixtureFolder();

// Deleted channels carry a huge negative number such as -1.23e34, so anything above -1e30 is a
// reading. NaN fails the comparison and is passed over too. A list without a reading gives 0.
double FirstValid(const std::vector<double>& values) {
  for (const double v : values) {
    if (v > -1e30) return v;
  }
  return 0;
}

// Deleted channels are still in this list, so its first element need not be a reading; the tests
// take it through FirstValid.
const std::vector<double> kKaoliniteBeckman =
    UsgsValues("ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt");

// The message ReadSpectraAt raises, or "" when it reads.
std::string ErrorOf(const std::string& path, const TableUnits& units = {}) {
  // Only SourceError becomes text. Any other exception leaves this function and fails the test
  // that called it, so a refusal of the wrong type is not mistaken for a message.
  try {
    ReadSpectraAt(path, units);
  } catch (const SourceError& error) {
    return error.what();
  }
  return {};
}

TEST(ReadSpectraAt, AnEnviLibraryIsOneItemPerSpectrumNamedFileHashName) {
  const std::string path = (kSources / "envi" / "beckman_le.sli").string();
  const std::vector<LibrarySpectrum> spectra = ReadSpectraAt(path);
  // An ASSERT, because the lines below index both spectra and must not run when one is missing.
  ASSERT_EQ(spectra.size(), 2u);
  EXPECT_EQ(spectra[0].reference, path + "#Kaolinite CM9");
  EXPECT_EQ(spectra[1].reference, path + "#Alunite HS295");
  EXPECT_EQ(spectra[0].format, "ENVI");
  EXPECT_TRUE(spectra[0].fwhm.empty()) << "the header gives no fwhm";
  // The fixture holds kaolinite's valid Beckman channels, in nanometres.
  const auto channels = UsgsValues("splib07a_Wavelengths_BECK_Beckman_0.2-3.0_microns.txt");
  const auto values = UsgsValues("ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt");
  // c walks every channel of the USGS list and k only those the library holds, so k moves on just
  // for valid channels.
  std::size_t k = 0;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    // Written as a negated comparison so that NaN is skipped along with the deleted channels.
    if (!(values[c] > -1e30)) continue;
    // Stops the test before it reads past the end when the library has fewer channels than the
    // USGS file has valid ones.
    ASSERT_LT(k, spectra[0].values.size());
    EXPECT_NEAR(spectra[0].wavelengths[k], channels[c], 1e-6) << "micrometres";
    EXPECT_NEAR(spectra[0].values[k], values[c], 1e-7);
    ++k;
  }
  // Catches the opposite case: channels left over in the library that the loop never compared.
  EXPECT_EQ(k, spectra[0].values.size());
}

TEST(ReadSpectraAt, GivesTheFwhmAnEnviHeaderHasInMicrometres) {
  const std::vector<LibrarySpectrum> spectra =
      ReadSpectraAt((kFaults / "with_fwhm" / "lib.sli").string());
  ASSERT_EQ(spectra.size(), 2u);
  // Looks at the second spectrum, since the header's widths belong to the whole library: a reader
  // that gave them to the first spectrum alone would fail here.
  ASSERT_EQ(spectra[1].fwhm.size(), 4u);
  EXPECT_DOUBLE_EQ(spectra[1].fwhm[3], 0.04);
  EXPECT_NEAR(spectra[1].values[0], 0.25, 1e-7);
}

// Every text format gives micrometres and a fraction of 1: kaolinite CM9's
// Beckman spectrum, written as each of them.
struct TextSource {
  const char* name;
  fs::path path;
  double firstWavelength;  // of the file's first data line, micrometres
  double firstValue;       // a fraction of 1
};

class ReadSpectraAtText : public ::testing::TestWithParam<TextSource> {};

TEST_P(ReadSpectraAtText, NormalisesUnits) {
  const TextSource& source = GetParam();
  const std::vector<LibrarySpectrum> spectra = ReadSpectraAt(source.path.string());
  ASSERT_EQ(spectra.size(), 1u);
  // A file with one spectrum is referred to by its path alone, without the "#name" that the
  // spectra of an ENVI library get.
  EXPECT_EQ(spectra[0].reference, source.path.string());
  ASSERT_FALSE(spectra[0].values.empty());
  ASSERT_EQ(spectra[0].wavelengths.size(), spectra[0].values.size());
  // Points keep the order of their file. The ECOSTRESS file runs downwards, so its first point is
  // 2.5 um and its value is the last one of the ascending USGS list, which is why that case
  // expects back() where the USGS case expects front().
  EXPECT_NEAR(spectra[0].wavelengths[0], source.firstWavelength, 1e-5);
  EXPECT_NEAR(spectra[0].values[0], source.firstValue, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadSpectraAtText,
    ::testing::Values(
        // Deleted channels left out.
        TextSource{"CsvMicrometresFraction", kSources / "csv" / "kaolinite_beckman.csv",
                   0.2536, FirstValid(kKaoliniteBeckman)},
        TextSource{"TsvNanometresPercent", kSources / "csv" / "kaolinite_beckman_nm.tsv", 0.2536,
                   FirstValid(kKaoliniteBeckman)},
        TextSource{"EcostressDescendingNanometresPercent",
                   kSources / "ecostress" / "mineral.silicate.kaolinite.cm9.txt", 2.5,
                   UsgsValues("ChapterM_Minerals/splib07a_Kaolinite_CM9_ASDNGb_AREF.txt")
                       .back()},
        // The wavelength file lies a folder above the spectrum.
        TextSource{"UsgsWithItsWavelengthFileAbove",
                   kUsgs / "ChapterM_Minerals" / "splib07a_Kaolinite_CM9_ASDNGb_AREF.txt", 0.35,
                   UsgsValues("ChapterM_Minerals/splib07a_Kaolinite_CM9_ASDNGb_AREF.txt")
                       .front()}),
    test::CaseName());

// A round trip: make-disk writes the disks from the CSV folder, and the reader then takes one of
// the written spectra back. The spectrum file only names its wavelength table, so the wavelengths
// checked here must come from the second file beside it.
TEST(ReadSpectraAt, ADiskSpectrumComesWithItsWavelengthFile) {
  test::TempDir dir;
  const test::MakeDiskRun run =
      test::MakeDisk({"--auto", "--library", (kSources / "csv").string(), "--control-disk",
                      (dir.Path() / "c").string(), "--data-disk", (dir.Path() / "d").string()});
  // Everything below needs the files this run writes, so a failed run ends the test and shows its
  // messages.
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<LibrarySpectrum> spectra =
      ReadSpectraAt((dir.Path() / "d" / "kaolinit.ref").string());
  ASSERT_EQ(spectra.size(), 1u);
  EXPECT_EQ(spectra[0].format, "litvis");
  ASSERT_EQ(spectra[0].values.size(), 1151u) << "every point the file holds";
  // Disk tables hold wavelengths as whole ten-thousandths of a micrometre, 0.2536 um being 2536,
  // so the tolerance is one such step.
  EXPECT_NEAR(spectra[0].wavelengths[0], 0.2536, 1e-4);
  EXPECT_NEAR(spectra[0].values[0], FirstValid(kKaoliniteBeckman), 1e-6);
}

// Messages name the path as the caller gave it, and why.
struct Refusal {
  const char* name;
  std::string file;   // written into a fresh folder
  std::string bytes;  // its content
  // A part of the message, looked for anywhere in it; the path in front is checked separately
  // because the temporary folder differs from run to run.
  std::string expected;
};

class ReadSpectraAtRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(ReadSpectraAtRefuses, NamingFileAndWhy) {
  test::TempDir dir;
  const fs::path path = dir.Path() / "in" / GetParam().file;
  WriteFile(path, GetParam().bytes);
  const std::string error = ErrorOf(path.string());
  // rfind with position 0 can only match at the very start, so this says that the message begins
  // with the path.
  EXPECT_EQ(error.rfind(path.string(), 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadSpectraAtRefuses,
    ::testing::Values(
        Refusal{"UnknownText", "x.dat", "just some text\n", ": not a spectrum this tool reads"},
        Refusal{"TableRowIsNoNumber", "t.csv", "wavelength_um,reflectance\n1.0,0.5\n1.1,hi\n",
                " line 3: field reflectance is not a number"},
        Refusal{"EnviHeaderAlone", "lib.hdr", "ENVI\nsamples = 1\n", ": an ENVI header"},
        Refusal{"EnviLibraryWithoutItsHeader", "lib.sli", std::string("\0\0\x80?", 4),
                ": an ENVI spectral library is read with its header, and lib.hdr is not "
                "beside it"},
        Refusal{"UsgsWithoutWavelengthFile", "s.txt",
                "splib07a Record=1: Kaolinite CM9 BECKb AREF\n0.5\n", "no wavelength file"}),
    test::CaseName());

TEST(ReadSpectraAt, AMissingFileIsNamed) {
  EXPECT_EQ(ErrorOf("/nonexistent/x.csv"), "/nonexistent/x.csv: no such file");
}

// Content decides; the extension only settles a tie, and names a file that
// belongs to other files' spectra.
struct Identified {
  const char* name;
  std::string file;
  // Chosen to disagree with the file name in several cases, such as ECOSTRESS text in k.csv, so
  // that a reader going by the extension would fail.
  std::string bytes;
  std::string format;  // or a part of the message
};

class FormatOfAFile : public ::testing::TestWithParam<Identified> {};

TEST_P(FormatOfAFile, IsToldByItsFirstBytes) {
  test::TempDir dir;
  WriteFile(dir.Path() / GetParam().file, GetParam().bytes);
  std::string got;
  try {
    // Relies on a successful read giving at least one spectrum, since front() of an empty vector
    // is undefined. The format or the message lands in the same string, so one check serves both
    // the files that are read and those that are refused.
    got = ReadSpectraAt((dir.Path() / GetParam().file).string()).front().format;
  } catch (const SourceError& error) {
    got = error.what();
  }
  EXPECT_NE(got.find(GetParam().format), std::string::npos) << got;
}

// A well-formed spectrum file: a title, the name of its wavelength table, 1151 values and a label
// line. Since nothing else in it is at fault, the refusal in the case below can only be about
// t.wvl.
std::string LitvisSpectrum() {
  std::string text = "a litvis spectrum\r\nt.wvl\r\n";
  // Ten values to a line, which makes 115 full lines and one value left over. The test for k ==
  // 1150 ends that short line, as 1150 % 10 is 0 and would otherwise leave a comma before the
  // label.
  for (int k = 0; k < 1151; ++k) text += (k % 10 == 9 || k == 1150) ? "50\r\n" : "50,";
  return text + "label             comment\r\n";
}

// The table that names x.wvl on its second line resembles a spectrum file there. Its expected
// message comes from the table reader and complains about the number of fields, which shows that
// the header line decided the format.
INSTANTIATE_TEST_SUITE_P(
    Files, FormatOfAFile,
    ::testing::Values(
        Identified{"TableByItsHeaderWhateverItsName", "k.txt",
                   "Wavelength_nm,Reflectance_percent\n600,50\n700,51\n800,52\n", "CSV"},
        Identified{"EcostressByItsMark", "k.csv",
                   "Name: K\nX Units: Wavelength (micrometers)\nY Units: Reflectance (percent)\n"
                   "\n0.6 50\n0.7 51\n",
                   "ECOSTRESS"},
        Identified{"TableNamingAWavelengthFileIsATable", "k.csv",
                   "wavelength_um,reflectance\nx.wvl\n1.0,0.5\n",
                   "k.csv line 2: has 1 fields; the header has 2"},
        Identified{"ASpectrumFileWithoutItsWavelengthFile", "s.ref", LitvisSpectrum(),
                   "s.ref line 2: the wavelength file t.wvl is not beside it"},
        Identified{"AWavelengthFileIsPartOfOthers", "t.wvl", "header\r\n1,2\r\n",
                   "a litvis wavelength file"},
        Identified{"AUsgsWavelengthTableIsPartOfOthers", "splib07a_Wavelengths_BECK_x.txt",
                   "splib07a Record=1: Wavelengths BECK\n0.5\n", "a wavelength or bandpass"},
        Identified{"BinaryIsNoSpectrum", "x.bin", std::string("\0\1\2\3", 4),
                   "not a spectrum this tool reads"}),
    test::CaseName());

TEST(ReadSpectraAt, UnitsGivenMakeAnyTwoColumnTextATable) {
  test::TempDir dir;
  WriteFile(dir.Path() / "plain.txt", "600\t12\n700\t14\n800\t16\n");
  const std::string path = (dir.Path() / "plain.txt").string();
  // The same file without units first: it has no header to say what its columns are, so it is
  // refused. This shows that the units alone make the difference in the next read.
  EXPECT_NE(ErrorOf(path).find("not a spectrum this tool reads"), std::string::npos);
  // Both units are factors applied to the column: 800 nm times 0.001 is 0.8 um, and 16 percent
  // times 0.01 is 0.16.
  const std::vector<LibrarySpectrum> spectra = ReadSpectraAt(path, TableUnits{0.001, 0.01});
  ASSERT_EQ(spectra.size(), 1u);
  EXPECT_NEAR(spectra[0].wavelengths[2], 0.8, 1e-12);
  EXPECT_NEAR(spectra[0].values[2], 0.16, 1e-12);
}

// Tables follow the one CSV rule: a quoted separator is no separator, a
// doubled quote inside quotes is one quote.
TEST(TwoColumnTable, ReadsQuotedCellsAsTheCsvRuleSays) {
  test::TempDir dir;
  // The third column is not used, but its quotes still have to be followed: split at the comma
  // inside "a, b", the last row would have four fields against a header of three.
  WriteFile(dir.Path() / "t.csv",
            "\"wavelength_um\",\"reflectance\",\"note, free text\"\r\n"
            "0.6,0.5,\"said \"\"fine\"\", then left\"\r\n"
            "\"0.7\",0.25,\"a, b\"\r\n");
  const std::vector<LibrarySpectrum> spectra = ReadSpectraAt((dir.Path() / "t.csv").string());
  ASSERT_EQ(spectra.size(), 1u);
  // Compared exactly, which holds because the file is already in micrometres and fractions, so the
  // numbers read are the same doubles as the literals.
  EXPECT_EQ(spectra[0].wavelengths, (std::vector<double>{0.6, 0.7}));
  EXPECT_EQ(spectra[0].values, (std::vector<double>{0.5, 0.25}));
}

TEST(TextSources, ALineLongerThanOneMebibyteIsRefusedNamingFileAndLine) {
  test::TempDir dir;
  // One MiB is 1048576 bytes, and 1100000 digits exceed it. The two good lines before it make sure
  // that the message counts lines and does not just name the first.
  WriteFile(dir.Path() / "t.csv",
            "wavelength_um,reflectance\n0.6,0.5\n0.7," + std::string(1100000, '5') + "\n");
  EXPECT_EQ(ErrorOf((dir.Path() / "t.csv").string()),
            (dir.Path() / "t.csv").string() + " line 3: longer than 1 MiB");
}

// A sparse file: as large as it says, without the disk space.
void Sparse(const fs::path& path, const std::string& head, std::uintmax_t size) {
  // The order matters: WriteFile sets the content, then the resize extends the file, and the added
  // part reads as zeros.
  WriteFile(path, head);
  fs::resize_file(path, size);
}

TEST(TextSources, AFileLargerThanAnyLibraryIsRefusedBeforeItIsRead) {
  test::TempDir dir;
  const fs::path path = dir.Path() / "big.csv";
  // 3 * 2^30 bytes, the 3072 MiB of the message. The ull suffix is needed, as the shifted value
  // does not fit a 32-bit int.
  Sparse(path, "wavelength_um,reflectance\n0.6,0.5\n", 3ull << 30);
  EXPECT_EQ(ErrorOf(path.string()),
            path.string() +
                ": 3072 MiB, larger than any spectral library this tool reads (at most 512 MiB)");
}

TEST(MakeDiskAuto, PassesOverALargeFileThatIsNoSpectrumReadingItsFirstKilobyteOnly) {
  test::TempDir dir;
  const fs::path library = dir.Path() / "lib";
  fs::create_directories(library);
  fs::copy(kSources / "csv" / "kaolinite_beckman.csv", library);
  // Six times the 512 MiB limit, yet no error: the size limit is for files that look like a
  // spectrum, and this one, all zeros, is passed over like any other foreign file.
  Sparse(library / "video.bin", std::string(16, '\0'), 3ull << 30);
  const test::MakeDiskRun run =
      test::MakeDisk({"--auto", "--library", library.string(), "--control-disk",
                      (dir.Path() / "c").string(), "--data-disk", (dir.Path() / "d").string()});
  // A refused spectrum would make the status 1, so 0 shows that the large file was passed over and
  // not refused.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::Names(dir.Path() / "d"),
            (std::vector<std::string>{"chan001.wvl", "kaolinit.ref"}));
}

// ENVI libraries whose values or wavelengths are no readings: --auto
// refuses each such spectrum alone, in a line that names the library, the
// spectrum and the channel, with short numbers, and never the table it
// made; the disks hold the rest, and the status says some were refused.
struct EnviFault {
  const char* name;
  const char* folder;  // in tests/fixtures/envi_faults
  // For a fault of one spectrum this begins with the library and spectrum name. For a fault both
  // share it begins after the name, because the test puts "lib.sli#1" and "lib.sli#2" in front.
  std::string expected;
  bool both = false;  // a fault of the wavelengths, which both spectra share
};

class MakeDiskEnviFaults : public ::testing::TestWithParam<EnviFault> {};

TEST_P(MakeDiskEnviFaults, AreRefusedAloneNamedByFileAndChannel) {
  const EnviFault& fault = GetParam();
  test::TempDir dir;
  const fs::path library = kFaults / fault.folder;
  const test::MakeDiskRun run = test::MakeDisk(
      {"--auto", "--library", library.string(), "--control-disk", (dir.Path() / "c").string(),
       "--data-disk", (dir.Path() / "d").string()});
  // The header is a file of its own in the library folder, so each run first reports it as passed
  // over, whatever happens to the spectra.
  std::string expected = "litvis make-disk: passed over 1 file: 1 ENVI header\n";
  // One bad spectrum of two: it is named, the other is still written, and the status is 1.
  if (!fault.both) {
    expected += "litvis make-disk: refused " + fault.expected +
                "\nlitvis make-disk: 1 refused (each named above); the disks hold the other 1 "
                "spectrum\n";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(test::Names(dir.Path() / "d").size(), 2u) << "the other spectrum and its table";
  } else {
    // Bad wavelengths spoil both spectra, so each gets its own line, then one that says nothing is
    // left, and the status is 2.
    for (const char* number : {"1", "2"})
      expected += "litvis make-disk: refused lib.sli#" + std::string(number) + fault.expected + "\n";
    expected += "litvis make-disk: --library " + library.string() +
                ": every one of its 2 spectra was refused\n";
    EXPECT_EQ(run.status, 2);
    // The disk folders would lie in this temporary folder, so its being empty shows that a run
    // with nothing to write does not even create them.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
  // The whole of the error output is compared, so an extra line or a changed order fails as well.
  EXPECT_EQ(run.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, MakeDiskEnviFaults,
    ::testing::Values(
        EnviFault{"NaNWithoutAnIgnoreValue", "nan_value",
                  "lib.sli#2 (second): channel 2 holds NaN, not a reflectance (the header names "
                  "no data ignore value)"},
        EnviFault{"Infinity", "infinite_value",
                  "lib.sli#2 (second): channel 3 holds an infinity, not a reflectance"},
        EnviFault{"HugeValue", "huge_value",
                  "lib.sli#2: channel 4 (2.4 um) has reflectance 1e+300, outside 0 to 1.5"},
        EnviFault{"RepeatedWavelength", "repeated_wavelength",
                  ": channels 2 and 3 both lie at 1.2 um", true},
        EnviFault{"HugeWavelength", "huge_wavelength",
                  ": channel 4: the wavelength 1e+300 um lies beyond 1000 um", true}),
    test::CaseName());

TEST(EnviLibrary, NaNIsAChannelWithoutAReadingWhereTheHeaderSaysSo) {
  const std::vector<LibrarySpectrum> spectra =
      ReadSpectraAt((kFaults / "nan_ignored" / "lib.sli").string());
  ASSERT_EQ(spectra.size(), 2u);
  // The channel keeps its place and gets the deletion mark in place of NaN, so the next reading is
  // still at index 2. NaN left as it was would fail this check, since it compares false with
  // everything.
  EXPECT_LT(spectra[1].values[1], kDeletedBelow);
  EXPECT_NEAR(spectra[1].values[2], 0.4, 1e-7);
}

// A header whose sizes disagree with its data file is refused before any
// spectrum is read, whichever way they disagree.
class EnviSizes : public ::testing::TestWithParam<int> {};

// The parameter is the number of bytes by which the data file departs from the 32 that 2 spectra
// of 4 channels at 4 bytes each take up.
TEST_P(EnviSizes, ThatDisagreeAreRefusedBeforeReading) {
  test::TempDir dir;
  // Works on a copy, because the resize below would otherwise alter the fixture that other tests
  // read.
  fs::copy(kFaults / "with_fwhm", dir.Path() / "lib");
  fs::resize_file(dir.Path() / "lib" / "lib.sli", static_cast<std::uintmax_t>(32 + GetParam()));
  const std::string path = (dir.Path() / "lib" / "lib.sli").string();
  EXPECT_EQ(ErrorOf(path), path + ": holds " + std::to_string(32 + GetParam()) +
                               " bytes; its header says 32 (offset 0, 2 spectra of 4 channels, "
                               "4 bytes each)");
}

// One whole value missing, one byte missing, one byte too many, and a long tail. A check that only
// asked for enough bytes would let the last two through.
INSTANTIATE_TEST_SUITE_P(Bytes, EnviSizes, ::testing::Values(-4, -1, 1, 4096));

}  // namespace
}  // namespace litvis
