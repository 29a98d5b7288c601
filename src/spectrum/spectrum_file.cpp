// The spectrum file and the wavelength file it names, and the selection of
// the points that the graph and the analysis use.

#include <algorithm>

#include "machine/field_scanner.h"
#include "machine/sequential_file.h"
#include "spectrum/spectrum.h"

namespace litvis {

namespace {

constexpr int kTablePoints = 1151;
constexpr int kBoundCount = 8;
// The continuum arrays end at slot 800, so no more points are ever kept.
constexpr int kMaxKeptPoints = 800;
constexpr int kLabelLength = kSpectrumLabelLength;
constexpr int kCommentLength = kSpectrumCommentLength;
constexpr float kClipHigh = 150.0f;
constexpr float kClipLow = 0.0f;

void LoadWavelengthTable(const Drive& drive, const std::string& dataDrive, const std::string& name,
                         WavelengthTable& table) {
  // The name is the key of the table, taken before the file is opened.
  table.name = name;
  table.loaded = false;
  SequentialFile file = drive.OpenInput(dataDrive + name);
  file.ReadLine(0);  // header
  for (int k = 1; k <= kTablePoints; ++k) {
    const float v = ReadSingleField(file);
    // The file holds units of 0.0001 micrometre.
    table.wavelengths[k] = v / 10000.0f;
  }
  for (int j = 1; j <= kBoundCount; ++j) {
    table.rangeBounds[j] = ReadIntegerField(file);
  }
  table.rangeBounds[9] = kMaxKeptPoints;
  table.loaded = true;
}

}  // namespace

void ReadSpectrum(const Drive& drive, const std::string& dataDrive,
                  const std::string& spectrumExtension, WavelengthTable& cache,
                  const std::string& measurementId, SpectrumArray& wavelength,
                  SpectrumArray& reflectance, std::int16_t& pointCount, float minWavelength,
                  float maxWavelength, std::string& spectrumLabel, std::string& spectrumComment) {
  std::string name;
  {
    SequentialFile file = drive.OpenInput(dataDrive + measurementId + spectrumExtension);
    file.ReadLine(0);  // header
    name = ReadTextField(file);
    for (int k = 1; k <= kTablePoints; ++k) {
      reflectance[k] = ReadSingleField(file);
    }
    // The last value's field ends its line, so this is the trailer line.
    const std::string trailer = file.ReadLine(kLabelLength + kCommentLength);
    spectrumLabel = trailer.substr(0, kLabelLength);
    spectrumComment = trailer.size() > kLabelLength ? trailer.substr(kLabelLength, kCommentLength)
                                                    : std::string();
  }  // the spectrum file is closed before the wavelength file is opened

  // Keyed by the exact name alone: an empty name on the first read matches
  // the empty table and loads nothing.
  if (name != cache.name) {
    LoadWavelengthTable(drive, dataDrive, name, cache);
  }

  // Ranges A, B and C of the table, in this order. Each is clamped to the
  // table's slots so that no bound from the file can reach outside it.
  const auto& bounds = cache.rangeBounds;
  const int ranges[3][2] = {{1, bounds[2]}, {bounds[4], bounds[6]}, {bounds[8], bounds[9]}};
  // The compaction reads from the values as read, so that bounds that overlap
  // or descend still give every kept point its own reflectance; with
  // ascending bounds this is the same as compacting in place.
  const SpectrumArray raw = reflectance;
  const int lastSlot = static_cast<int>(raw.size()) - 1;
  int k = 1;
  for (const auto& range : ranges) {
    const int first = std::max(range[0], 0);
    const int last = std::min(range[1], lastSlot);
    for (int i = first; i <= last && k <= kMaxKeptPoints; ++i) {
      const float w = cache.wavelengths[i];
      // Both ends strict: the window's own ends are dropped.
      if (minWavelength < w && w < maxWavelength) {
        wavelength[k] = w;
        reflectance[k] = raw[i];
        k = k + 1;
      }
    }
  }
  pointCount = static_cast<std::int16_t>(k - 1);

  for (int j = 1; j <= pointCount; ++j) {
    if (reflectance[j] > kClipHigh) {
      reflectance[j] = kClipHigh;
    }
    if (reflectance[j] < kClipLow) {
      reflectance[j] = kClipLow;
    }
  }
}

}  // namespace litvis
