// Feeds arbitrary bytes to the spectrum reader as a spectrum file, next to a
// sound wavelength table "W", then runs the analysis on whatever was kept.
// Run-time errors are the reader's normal answer to bad files; anything else
// (a crash, a read or write outside an array) is a finding.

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
    char name[] = "/tmp/litvis-fuzz-spectrum-XXXXXX";
    const char* made = mkdtemp(name);
    if (made == nullptr) std::abort();
    std::filesystem::path path(made);
    std::string table = "table\r\n";
    for (int k = 1; k <= 1151; ++k)
      table += std::to_string(4000 + 20 * k) + (k % 10 && k != 1151 ? "," : "\r\n");
    table += "1,300,301,320,599,600,601,620\r\n";
    std::ofstream(path / "W", std::ios::binary) << table;
    return path;
  }();
  return disk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace litvis;
  const std::filesystem::path disk = Disk();
  std::ofstream(disk / "s.ref", std::ios::binary | std::ios::trunc)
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
    if (pointCount < 0 || pointCount > 800 || comment.size() > 60 || label.size() > 18)
      std::abort();
    float maxReflectance = 0;
    std::int16_t verticalScale = 0;
    FindMaximum(reflectance, pointCount, maxReflectance);
    ChooseVerticalScale(maxReflectance, verticalScale);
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
