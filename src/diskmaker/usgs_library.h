#pragma once
// Spectra in the ASCII layout of the USGS spectral library (splib07a and
// splib07b): a header line, then one value per line in the channel order of
// the wavelength file of the instrument, reflectance as a fraction, deleted
// channels stored as -1.23e34.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace litvis {

// Any value below this marks a deleted channel; the marker's text varies.
inline constexpr double kDeletedBelow = -1e30;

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

// Reads one spectrum file. Raises MakeDiskError (without row context) for a
// header that is not the library's, or a value line that is no number.
UsgsSpectrum ReadUsgsSpectrum(const std::filesystem::path& path);

// Reads a wavelength file of the library (micrometres, one per line).
std::vector<double> ReadUsgsWavelengths(const std::filesystem::path& path);

// Finds, anywhere under `root`, the one file "<library>_Wavelengths_<family>_*.txt",
// remembering what it found.
class UsgsWavelengthFiles {
 public:
  explicit UsgsWavelengthFiles(std::filesystem::path root) : root_(std::move(root)) {}
  const std::vector<double>& Wavelengths(const std::string& library, const std::string& family);
  std::filesystem::path PathOf(const std::string& library, const std::string& family);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path> paths_;
  std::map<std::string, std::vector<double>> tables_;
};

}  // namespace litvis
