#pragma once
// Spectra in the ASCII layout of the USGS spectral library (splib07a and
// splib07b): a header line, then one value per line in the channel order of
// the wavelength file of the instrument, reflectance as a fraction, deleted
// channels stored as -1.23e34.

#include <map>
#include <string>
#include <vector>

#include "diskmaker/library_folder.h"
#include "diskmaker/sources/library_spectrum.h"

namespace litvis {

struct UsgsSpectrum {
  std::string header;       // the first line, as read
  std::string library;      // "splib07a" or "splib07b"
  int record = 0;           // the library's record number
  std::string title;        // material and sample, e.g. "Kaolinite CM9"
  std::string instrument;   // with its purity grade, e.g. "BECKb"
  std::string family;       // the wavelength file's instrument, "BECK" or "ASD"
  std::string measurement;  // e.g. "AREF"
  std::vector<double> values;
};

// Whether a file's first line is a USGS library header.
bool LooksLikeUsgsSpectrum(const std::string& bytes);

// Reads one spectrum file (`name` for messages). Raises MakeDiskError
// (without row context) for a header that is not the library's, or a value
// line that is no number; the message never quotes the file.
UsgsSpectrum ReadUsgsSpectrum(const std::string& bytes, const std::string& name);

// Reads a wavelength file of the library (micrometres, one per line).
std::vector<double> ReadUsgsWavelengths(const std::string& bytes, const std::string& name);

// The spectrum as every reader gives it: values and metadata; the
// wavelengths stay with the library's file for the instrument.
LibrarySpectrum ToLibrarySpectrum(const UsgsSpectrum& spectrum);

// Finds, anywhere under the library folder, the one file
// "<library>_Wavelengths_<family>_*.txt", remembering what it found.
class UsgsWavelengthFiles {
 public:
  explicit UsgsWavelengthFiles(const LibraryFolder& root) : root_(root) {}
  const std::vector<double>& Wavelengths(const std::string& library, const std::string& family);
  std::string PathOf(const std::string& library, const std::string& family);

 private:
  const LibraryFolder& root_;
  std::vector<std::string> files_;
  bool listed_ = false;
  std::map<std::string, std::string> paths_;
  std::map<std::string, std::vector<double>> tables_;
};

}  // namespace litvis
