#pragma once
// What the spectrum and wavelength file fuzzers share: a disk in a temp
// folder with one sound file on it, and the whole chain from reading to band
// detection on whatever the fuzzed file gives. Run-time errors are the
// readers' normal answer to bad files; anything else (a crash, a read or
// write outside an array, a count out of range) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/disks/open_disks.h"
#include "machine/run_time_error.h"
#include "spectrum/spectrum.h"

namespace litvis::fuzz {

// A fresh folder holding `soundName` with `soundBytes`.
inline std::filesystem::path MakeDisk(const char* prefix, const char* soundName,
                                      const std::string& soundBytes) {
  std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
  const char* made = mkdtemp(name.data());
  if (made == nullptr) std::abort();
  std::filesystem::path path(made);
  std::ofstream(path / soundName, std::ios::binary) << soundBytes;
  return path;
}

// Puts the fuzz input on the disk as `fuzzedName`, reads spectrum "s" and
// analyses it.
inline void ReadAndAnalyse(const std::filesystem::path& disk, const char* fuzzedName,
                           const std::uint8_t* data, std::size_t size) {
  std::ofstream(disk / fuzzedName, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const Drive drive = DriveWithDisks(disk);
  WavelengthTable cache;
  SpectrumArray wavelength{};
  SpectrumArray reflectance{};
  std::int16_t pointCount = 0;
  std::string label;
  std::string comment;
  try {
    ReadSpectrum(drive, "b:", ".ref", cache, "s", wavelength, reflectance, pointCount, 0.5f, 2.6f,
                 label, comment);
    if (pointCount < 0 || pointCount > 800 || comment.size() > 60 || label.size() > 18) {
      std::abort();
    }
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
}

}  // namespace litvis::fuzz
