// Arbitrary bytes through the disk maker's spectral-library readers, and
// what they read onto a wavelength table. The first byte chooses the
// reader: ECOSTRESS text, a two-column table, the USGS layout, an ENVI
// header over a small fixed library, or litvis' own spectrum file. Every
// bad input must end in MakeDiskError, never a crash.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "diskmaker/library_folder.h"
#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/ecostress_text.h"
#include "diskmaker/sources/envi_library.h"
#include "diskmaker/sources/library_spectrum.h"
#include "diskmaker/sources/litvis_disk_files.h"
#include "diskmaker/sources/two_column_table.h"
#include "diskmaker/sources/usgs_library.h"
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
  try {
    switch (data[0] % 5) {
      case 0:
        Place(litvis::ReadEcostress(bytes, "fuzz.txt"));
        break;
      case 1:
        Place(litvis::ReadTwoColumnTable(bytes, "fuzz.csv"));
        break;
      case 2:
        litvis::LooksLikeUsgsSpectrum(bytes);
        litvis::ReadUsgsSpectrum(bytes, "fuzz.txt");
        break;
      case 3: {
        Write(Library() / "lib.hdr", bytes);
        const litvis::LibraryFolder library(Library().string());
        Place(litvis::ReadEnviSpectrum(library, "lib.sli", "1"));
        break;
      }
      case 4: {
        const litvis::LibraryFolder library(Library().string());
        if (litvis::LooksLikeLitvisSpectrum(bytes))
          Place(litvis::ReadLitvisSpectrum(library, "s.ref", bytes));
        break;
      }
    }
  } catch (const litvis::MakeDiskError&) {
  }
  return 0;
}
