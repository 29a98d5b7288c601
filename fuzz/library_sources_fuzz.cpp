// Arbitrary bytes through the spectral-library formats, and what they read
// onto a wavelength table. The first byte chooses the file the bytes become:
// a text file (ECOSTRESS), a CSV table, a text file with the units given
// (USGS, or a table without units), an ENVI header over a small fixed
// library, a litvis spectrum file, the sample page of a small fixed USGS
// library's spectrum, or a spectrum of that library (its wavelength and
// bandpass tables there). Every bad input must end in SourceError or
// MakeDiskError, never a crash, and every record value must be clean text.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/library_folder.h"
#include "diskmaker/sources/library_scan.h"
#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "diskmaker/wavelength_tables.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Library() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / "litvis-fuzz-library-sources";
    fs::create_directories(path);
    std::ofstream(path / "lib.sli", std::ios::binary) << std::string(64, '\x3f');
    return path;
  }();
  return folder;
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Place(const litvis::LibrarySpectrum& spectrum);

// A USGS library of three channels, laid out as published.
const fs::path& UsgsLibrary() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / "litvis-fuzz-usgs-library";
    const fs::path ascii = path / "ASCIIdata" / "ASCIIdata_splib07a";
    fs::create_directories(ascii / "ChapterM_Minerals");
    fs::create_directories(path / "HTMLmetadata");
    Write(ascii / "splib07a_Wavelengths_BECK_Beckman_0.2-3.0_microns.txt",
          " splib07a Record=18: Wavelengths BECK\n 0.6\n 1.2\n 2.2\n");
    Write(ascii / "splib07a_Bandpass_(FWHM)_BECK_Beckman_in_microns.txt",
          " splib07a Record=20: Bandpass (FWHM) BECK\n 0.01\n 0.01\n 0.02\n");
    return path;
  }();
  return folder;
}

constexpr const char* kUsgsSpectrum =
    "ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals/splib07a_Kaolinite_CM9_BECKb_AREF.txt";

// Reads the USGS library's one spectrum, its record checked as every
// writer will take it.
void ReadUsgs() {
  litvis::LibraryScan scan(UsgsLibrary().string());
  const std::vector<litvis::Refusal> refused =
      scan.ForEach([](litvis::LibrarySpectrum&& spectrum) { Place(spectrum); });
  (void)refused;
}

// Onto a table as make-disk does for a source without a table of its own;
// its record first, as every writer takes it: known keys, values that are
// text without controls.
void Place(const litvis::LibrarySpectrum& spectrum) {
  for (const auto& [key, value] : spectrum.record) {
    if (value.empty() || !litvis::RecordKey::Find(key)) __builtin_trap();
    for (const char c : value)
      if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  }
  if (spectrum.wavelengths.size() != spectrum.values.size() || spectrum.values.empty()) return;
  std::vector<std::size_t> order(spectrum.values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return spectrum.wavelengths[a] < spectrum.wavelengths[b];
  });
  std::vector<double> w, v;
  for (const std::size_t i : order) {
    if (!w.empty() && spectrum.wavelengths[i] == w.back()) return;
    w.push_back(spectrum.wavelengths[i]);
    v.push_back(spectrum.values[i]);
  }
  auto table = litvis::MakeChannelTable(w, "", "fuzz");
  const litvis::DiskWavelengthTable resampled = litvis::MakeResampledTable("res800.wvl");
  int outside = 0;
  litvis::ResampleOntoTable(table ? *table : resampled, w, v, litvis::OutsideRange::kKeep,
                            &outside);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int choice = data[0] % 7;
  if (choice >= 5) {
    // A sample page, or the spectrum itself.
    const fs::path spectrum = UsgsLibrary() / kUsgsSpectrum;
    const fs::path page = UsgsLibrary() / "HTMLmetadata" / "Kaolinite_CM9_BECKb_AREF.html";
    if (choice == 5) {
      Write(spectrum, " splib07a Record=5976: Kaolinite CM9   BECKb AREF\n 0.5\n 0.6\n 0.4\n");
      Write(page, bytes);
    } else {
      Write(spectrum, bytes);
      Write(page, "<p>MINERAL: Kaolinite (Kaolinite-Serpentine group)<p>FORMULA: Al2Si2O5(OH)4");
    }
    try {
      ReadUsgs();
    } catch (const litvis::SourceError&) {
    } catch (const litvis::MakeDiskError&) {
    }
    return 0;
  }
  // In the order the seed corpus chooses them.
  static const char* const kNames[] = {"fuzz.txt", "fuzz.csv", "plain.txt", "lib.hdr", "s.ref"};
  const std::string name = kNames[choice];
  for (const char* other : kNames) fs::remove(Library() / other);
  Write(Library() / name, bytes);
  try {
    const litvis::LibraryFolder library(Library().string());
    litvis::TableUnits units;
    if (name == "plain.txt") units = {0.001, 0.01};
    litvis::SpectrumReader reader(library, units);
    const std::string file = name == "lib.hdr" ? "lib.sli" : name;
    for (const std::string& reference : reader.SpectraInFile(file)) Place(reader.Read(reference));
  } catch (const litvis::SourceError&) {
  } catch (const litvis::MakeDiskError&) {
  }
  return 0;
}
