// Feeds arbitrary bytes to the spectrum reader as the wavelength file that a
// sound spectrum file names, then runs the analysis on whatever was kept.
// Bounds in any order and wavelengths in any order must stay inside the
// arrays; run-time errors are the normal answer to bad files.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/run_time_error.h"
#include "spectrum/spectrum.h"

namespace {

std::filesystem::path Disk() {
  static const std::filesystem::path disk = [] {
    char name[] = "/tmp/litvis-fuzz-wavelength-XXXXXX";
    const char* made = mkdtemp(name);
    if (made == nullptr) std::abort();
    std::filesystem::path path(made);
    std::string spectrum = "spectrum\r\nW\r\n";
    for (int k = 1; k <= 1151; ++k) {
      spectrum += std::to_string(40 + (k * 37) % 23) + (k % 10 && k != 1151 ? "," : "\r\n");
    }
    spectrum += "LABEL             comment\r\n";
    std::ofstream(path / "s.ref", std::ios::binary) << spectrum;
    return path;
  }();
  return disk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace litvis;
  const std::filesystem::path disk = Disk();
  std::ofstream(disk / "W", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const Drive drive(disk);
  WavelengthTable cache;
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::int16_t pointCount = 0;
  std::string label;
  std::string comment;
  try {
    ReadSpectrum(drive, "b:", ".ref", cache, "s", wavelength, reflectance, pointCount, 0.5f, 2.6f,
                 label, comment);
    if (pointCount < 0 || pointCount > 800) std::abort();
    HullArray hull{};
    HullArray continuumRemoved{};
    ComputeContinuum(wavelength, reflectance, hull, continuumRemoved, pointCount);
    AbsorptionList absorptionIndex{};
    std::int16_t absorptionCount = 0;
    DetectAbsorptions(hull, continuumRemoved, reflectance, pointCount, absorptionIndex,
                      absorptionCount);
  } catch (const RunTimeError&) {
  }
  return 0;
}
