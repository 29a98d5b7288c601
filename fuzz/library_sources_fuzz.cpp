// Arbitrary bytes through the spectral-library formats, and what they read
// onto a wavelength table. The first byte chooses the file the bytes become:
// a text file (ECOSTRESS), a CSV table, a text file with the units given
// (USGS, or a table without units), an ENVI header over a small fixed
// library, or a litvis spectrum file. Every bad input must end in SourceError or MakeDiskError, never a
// crash.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/library_folder.h"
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

// Onto a table as make-disk does for a source without a table of its own.
void Place(const litvis::LibrarySpectrum& spectrum) {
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
  // In the order the seed corpus chooses them.
  static const char* const kNames[] = {"fuzz.txt", "fuzz.csv", "plain.txt", "lib.hdr", "s.ref"};
  const std::string name = kNames[data[0] % 5];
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
