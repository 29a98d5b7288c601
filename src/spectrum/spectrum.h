#pragma once
// The spectrum of one measurement and the computations on it.
//
// Order of calls for each displayed entry:
//   ReadSpectrum       loads the kept points (slots 1..pointCount) from the
//                      spectrum file and its wavelength file on drive B:;
//   FindMaximum        the largest reflectance, then ChooseVerticalScale;
//   ComputeContinuum   the upper convex hull and the continuum-removed curve;
//   DetectAbsorptions  the absorption bands, deepest first.
// Every array keeps slot 0 present and unused: point j lives in slot j.
// All real arithmetic is single precision, in the order written.
//
// The continuum, maximum and band routines also come in a form over spans
// of any length (below); the fixed-array forms are that form called on the
// viewer's arrays, so a spectrum of thousands of channels is analysed by
// the very arithmetic the graph shows (analysed_spectrum.h).

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "machine/drive.h"
#include "spectrum/analysed_spectrum.h"

namespace litvis {

using SpectrumArray = std::array<float, 1152>;         // slots 0..1151
using HullArray = std::array<float, 801>;              // slots 0..800
using AbsorptionList = std::array<std::int16_t, 401>;  // slots 0..400

// The spectrum file's last line: an 18-byte label, then a comment of which
// the first 60 bytes are kept.
inline constexpr int kSpectrumLabelLength = 18;
inline constexpr int kSpectrumCommentLength = 60;

// A spectrum file is named by the measurement ID, and a file name on the
// disk holds at most 8 characters before its extension.
inline constexpr int kMeasurementIdMaxLength = 8;

// The wavelength table last loaded, kept for the whole run and keyed by the
// exact name field of the spectrum file that named it.
struct WavelengthTable {
  std::string name;
  bool loaded = false;
  SpectrumArray wavelengths{};                 // micrometres, slots 1..1151
  std::array<std::int16_t, 10> rangeBounds{};  // slots 1..8 from the file, 9 = 800
};

// Where the viewer's spectrum of an entry came from.
struct SpectrumOrigin {
  std::string file;            // "b:" + measurement ID + ".ref"
  std::string wavelengthFile;  // the name field of the spectrum file
  std::string label;           // the trailer's 18-byte label
  std::string comment;         // the trailer's comment, at most 60 bytes
};

// One catalogue entry's spectrum as the viewer read and analysed it before
// drawing its graph: the viewer's arrays copied whole, so every slot reads
// as the graph's own.
struct EntrySpectrum {
  SpectrumOrigin origin;
  AnalysedSpectrum analysis;
};

// Reads dataDrive + measurementId + spectrumExtension and, unless `cache`
// already holds it, the wavelength file it names; keeps the points of the
// three index ranges strictly inside (minWavelength, maxWavelength), clipped
// to 0..150 percent. At most 800 points are kept whatever the bounds say.
void ReadSpectrum(const Drive& drive, const std::string& dataDrive,
                  const std::string& spectrumExtension, WavelengthTable& cache,
                  const std::string& measurementId, SpectrumArray& wavelength,
                  SpectrumArray& reflectance, std::int16_t& pointCount, float minWavelength,
                  float maxWavelength, std::string& spectrumLabel, std::string& spectrumComment);

// The largest of reflectance[1..pointCount]; reflectance[1] when pointCount < 2.
void FindMaximum(const SpectrumArray& reflectance, std::int16_t pointCount, float& maxReflectance);

// 1 when maxReflectance is above 60 percent, otherwise 2 (doubled magnification).
void ChooseVerticalScale(float maxReflectance, std::int16_t& verticalScale);

// The upper convex hull of (wavelength, reflectance) over points 1..pointCount,
// and reflectance / hull * 100. Raises "Division by zero" for two points on
// one wavelength or a hull of exactly 0, "Overflow" for a non-finite result.
void ComputeContinuum(const SpectrumArray& wavelength, const SpectrumArray& reflectance,
                      HullArray& hull, HullArray& continuumRemoved, std::int16_t pointCount);

// Strict local minima (three points either side) more than 2 percent below the
// hull, ordered by ascending continuumRemoved with an exchange sort.
void DetectAbsorptions(const HullArray& hull, const HullArray& continuumRemoved,
                       const SpectrumArray& reflectance, std::int16_t pointCount,
                       AbsorptionList& absorptionIndex, std::int16_t& absorptionCount);

// The same routines over slots 1..pointCount of spans of any length, slot 0
// present and unused; a routine reads no slot past the shortest span it is
// given (the viewer's hull arrays end at slot 800, so the forms above keep
// at most 800 points). FindMaximum returns 0 for a span without slot 1;
// DetectAbsorptions returns the count and keeps as many bands as
// absorptionIndex has slots past slot 0.
float FindMaximum(std::span<const float> reflectance, int pointCount);
void ComputeContinuum(std::span<const float> wavelength, std::span<const float> reflectance,
                      std::span<float> hull, std::span<float> continuumRemoved, int pointCount);
int DetectAbsorptions(std::span<const float> hull, std::span<const float> continuumRemoved,
                      std::span<const float> reflectance, int pointCount,
                      std::span<std::int16_t> absorptionIndex);

}  // namespace litvis
