// How closely litvis sees the library through a sensor, against the USGS's
// own convolutions of it: every mineral spectrum of a copy of the USGS
// Spectral Library Version 7 (ASCIIdata_splib07a/ChapterM_Minerals, read
// through the format registry as every command reads it) at the bands of
// each built-in sensor the USGS convolved it to, compared with
// ASCIIdata_splib07b_rs<SENSOR>/ChapterM_Minerals on the bands both give a
// value for. Prints, per sensor: the share of band values within 0.002
// (reflectance as a fraction of 1), the share of spectra with every band
// within 0.01, the bands one side gives and the other does not, the
// spectra that differ most, and the time a spectrum takes.
// Usage: litvis_sensor_eval SPLIB07   (the folder holding ASCIIdata/)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "match/sensor.h"
#include "app/sensor_files.h"

namespace fs = std::filesystem;

namespace litvis {
namespace {

struct Convolved {
  const char* sensor;  // our name
  const char* folder;  // ASCIIdata_splib07b_rs<folder>
  const char* prefix;  // its files' first word instead of splib07a
};

constexpr Convolved kConvolved[] = {
    {"aster", "ASTER", "S07ASTER"},
    {"worldview3", "WorldView3", "S07WV3"},
    {"sentinel2", "Sentinel2", "S07SNTL2"},
    {"landsat8", "Landsat8", "S07LSAT8"},
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Spectrum {
  std::string file;
  std::vector<double> wavelength, values;  // micrometres, fraction
};

int Run(const fs::path& root) {
  const fs::path minerals = root / "ASCIIdata" / "ASCIIdata_splib07a" / "ChapterM_Minerals";
  if (!fs::is_directory(minerals)) {
    std::fprintf(stderr, "litvis_sensor_eval: no %s\n", minerals.c_str());
    return 2;
  }
  std::vector<Spectrum> spectra;
  std::vector<std::string> files;
  for (const auto& item : fs::directory_iterator(minerals)) {
    if (item.path().extension() == ".txt") files.push_back(item.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  int unreadable = 0;
  const LibraryFolder library((root / "ASCIIdata" / "ASCIIdata_splib07a").string());
  SpectrumReader reader(library, {}, false);
  for (const std::string& file : files) {
    try {
      // Opened as the file it is: a '#' in a USGS name is part of it.
      LibrarySpectrum s = reader.OpenFile("ChapterM_Minerals/" + file).Read(0);
      spectra.push_back({file, std::move(s.wavelengths), std::move(s.values)});
    } catch (const SourceError&) {
      ++unreadable;
    }
  }
  std::printf("Sensor convolutions against the USGS's own, over %zu mineral spectra of %s",
              spectra.size(), root.c_str());
  if (unreadable) std::printf(" (%d files not read)", unreadable);
  std::printf("\n");
  std::printf("%-11s %8s %12s %12s %10s %10s %12s\n", "sensor", "spectra", "bands", "<=0.002",
              "all<=0.01", "USGS only", "litvis only");
  struct Worst {
    double difference;
    std::string file;
  };
  for (const Convolved& c : kConvolved) {
    const Sensor& sensor = *FindBuiltInSensor(c.sensor);
    const fs::path folder =
        root / "ASCIIdata" / (std::string("ASCIIdata_splib07b_rs") + c.folder) / "ChapterM_Minerals";
    long compared = 0, close = 0, usgsOnly = 0, oursOnly = 0, usgsOnlyNicolet = 0;
    int spectraCompared = 0, spectraClose = 0;
    std::vector<Worst> worst;
    double seconds = 0;
    for (const Spectrum& s : spectra) {
      const fs::path theirs = folder / (std::string(c.prefix) + s.file.substr(s.file.find('_')));
      if (!fs::exists(theirs)) continue;
      std::optional<BandTable> table;
      try {
        table = ParseBandValues(ReadText(theirs), theirs.string(), sensor, 1.0);
      } catch (const SensorError&) {
      }
      if (!table || table->spectra.size() != 1) continue;
      const std::vector<double>& usgs = table->spectra.front().values;
      const auto t0 = std::chrono::steady_clock::now();
      const std::vector<double> ours = BandValues(sensor, s.wavelength, s.values);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      double largest = 0;
      bool any = false;
      for (std::size_t b = 0; b < ours.size(); ++b) {
        const bool theirsHas = !std::isnan(usgs[b]), oursHas = !std::isnan(ours[b]);
        usgsOnly += theirsHas && !oursHas;
        usgsOnlyNicolet += theirsHas && !oursHas && s.file.find("_NIC4") != std::string::npos;
        oursOnly += oursHas && !theirsHas;
        if (!theirsHas || !oursHas) continue;
        const double d = std::abs(ours[b] - usgs[b]);
        ++compared;
        close += d <= 0.002;
        largest = std::max(largest, d);
        any = true;
      }
      if (!any) continue;
      ++spectraCompared;
      spectraClose += largest <= 0.01;
      worst.push_back({largest, s.file});
    }
    std::printf("%-11s %8d %12ld %11.2f%% %9.2f%% %10ld %12ld\n", c.sensor, spectraCompared,
                compared, compared ? 100.0 * close / compared : 0.0,
                spectraCompared ? 100.0 * spectraClose / spectraCompared : 0.0, usgsOnly, oursOnly);
    std::printf("    bands only the USGS gives: %ld on Nicolet spectra (which begin at 1.12 um), %ld "
                "across deleted channels or at a spectrum's end\n",
                usgsOnlyNicolet, usgsOnly - usgsOnlyNicolet);
    std::sort(worst.begin(), worst.end(),
              [](const Worst& a, const Worst& b) { return a.difference > b.difference; });
    for (std::size_t i = 0; i < std::min<std::size_t>(3, worst.size()); ++i)
      std::printf("    largest difference %.4f  %s\n", worst[i].difference, worst[i].file.c_str());
    std::printf("    %.1f us a spectrum\n", spectraCompared ? 1e6 * seconds / spectraCompared : 0.0);
  }
  std::printf("goals: at least 99 %% of band values within 0.002, 99 %% of spectra within 0.01\n");
  return 0;
}

}  // namespace
}  // namespace litvis

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: litvis_sensor_eval SPLIB07 (the folder holding ASCIIdata/)\n");
    return 2;
  }
  return litvis::Run(argv[1]);
}
