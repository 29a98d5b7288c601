#pragma once
// The spectral-library formats, registered in one list, and the one way to
// read spectra through them.
//
//   // Every spectrum in one file, anywhere (units normalised, ENVI
//   // libraries one item per spectrum, named FILE#NAME):
//   std::vector<LibrarySpectrum> spectra = ReadSpectraAt("unknown/kaolinite.txt");
//
//   // Spectra inside a library folder, one at a time:
//   LibraryFolder folder("library");
//   SpectrumReader reader(folder);
//   for (const std::string& file : folder.Files())
//     for (const std::string& reference : reader.SpectraInFile(file))
//       LibrarySpectrum spectrum = reader.Read(reference);   // "lib.sli#3", "a.txt"
//
// Every error is a SourceError whose message names the file and why.
//
// Each format is one file beside this one giving a SpectrumFormat: a cheap
// Identify that sees only a file's first kilobyte (read once and handed to
// every format), and an Open that reads the file in blocks. A new format is
// that file and one line in the list in spectrum_formats.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diskmaker/sources/library_folder.h"
#include "diskmaker/sources/library_spectrum.h"

namespace litvis {

// What Identify sees of a file.
inline constexpr std::size_t kProbeBytes = 1024;

struct FileProbe {
  std::string path;        // inside the library folder
  std::string head;        // its first kProbeBytes, or all of a shorter file
  const LibraryFolder& library;
  const TableUnits& units;

  // Whether the path ends with `extension` (".csv"), letter case ignored.
  bool HasExtension(std::string_view extension) const;
};

// How well a file fits a format; the best fit reads it, the earlier format
// in the list on a tie.
namespace fit {
inline constexpr int kNone = 0;
inline constexpr int kUnitsGiven = 10;     // any text, with the units given
inline constexpr int kExtension = 20;      // its name says so
inline constexpr int kCompanionFile = 60;  // a file beside it says so
inline constexpr int kContent = 80;        // its first bytes say so
inline constexpr int kSignature = 100;     // its first bytes hold the format's own mark
// A file that belongs to other files' spectra (a header, a wavelength
// table): never a spectrum of its own.
inline constexpr int kPartOfAnother = 1000;
}  // namespace fit

// One opened file.
class SpectrumFile {
 public:
  virtual ~SpectrumFile() = default;
  // How many spectra it holds.
  virtual std::size_t Count() const { return 1; }
  // The spectrum a selector after '#' names (a name or a 1-based number),
  // 0-based; raises SourceError when none; kNoSelection for a file of one
  // spectrum, where selectors mean nothing.
  static constexpr std::size_t kNoSelection = static_cast<std::size_t>(-1);
  virtual std::size_t Select(std::string_view selector) const;
  // The name a spectrum goes by after '#', for a file of several.
  virtual std::string NameOf(std::size_t index) const { return std::to_string(index + 1); }
  // Spectrum `index`, read now; only it is held.
  virtual LibrarySpectrum Read(std::size_t index) = 0;
};

class SpectrumFormat {
 public:
  virtual ~SpectrumFormat() = default;
  virtual const char* Name() const = 0;
  // One of the fit:: values, from the probe alone.
  virtual int Identify(const FileProbe& probe) const = 0;
  // For a file it takes as part of another: what the file is.
  virtual std::string PartOf(const FileProbe&) const { return {}; }
  // What such files are, for one and for several: "ENVI header(s)".
  virtual std::string PartName() const { return "file that belongs to other files' spectra"; }
  virtual std::string PartsName() const { return "files that belong to other files' spectra"; }
  // Opens the file; raises SourceError naming it when it cannot be read so.
  virtual std::unique_ptr<SpectrumFile> Open(const FileProbe& probe) = 0;
};

// The formats' shared view of one reading: the folder, the units given,
// and whether files a spectrum needs (a wavelength table) may lie anywhere
// in the folder (a library given whole) or only beside it and above it.
struct FormatContext {
  const LibraryFolder& library;
  TableUnits units;
  bool wholeFolder = true;
};

using FormatFactory = std::unique_ptr<SpectrumFormat> (*)(const FormatContext&);

// Reads spectra from one folder through every registered format. The file
// opened last stays open, so that a library's spectra read one after
// another read it once.
class SpectrumReader {
 public:
  explicit SpectrumReader(const LibraryFolder& library, const TableUnits& units = {},
                          bool wholeFolder = true);
  ~SpectrumReader();
  SpectrumReader(const SpectrumReader&) = delete;
  SpectrumReader& operator=(const SpectrumReader&) = delete;

  // What a file is when a folder is read whole: a file of spectra, a part
  // of another file's (with what such files are, "ENVI headers"), or none
  // of the formats'. Reads the file's first kilobyte only.
  struct FileKind {
    enum What { kSpectra, kPartOfAnother, kNoSpectrum } what = kNoSpectrum;
    std::string part;   // "ENVI header"
    std::string parts;  // "ENVI headers"
  };
  FileKind Classify(const std::string& file);

  // The spectra a file holds when it is given whole: none for a file that
  // is no spectrum, one reference for most, "lib.sli#1", ... for a library.
  std::vector<std::string> SpectraInFile(const std::string& file);

  // The spectrum `reference` names: a path inside the folder, for a file of
  // several followed by "#NAME" or "#N" (1-based).
  LibrarySpectrum Read(const std::string& reference);

  // The opened file at `path`, with the format that reads it.
  SpectrumFile& OpenFile(const std::string& path);

 private:
  FileProbe Probe(const std::string& path, std::string head) const;
  SpectrumFormat* Best(const FileProbe& probe, int& score) const;

  FormatContext context_;
  std::vector<std::unique_ptr<SpectrumFormat>> formats_;
  std::string openPath_;
  std::unique_ptr<SpectrumFile> open_;
};

// Every spectrum in the file at `path` on the host, in file order; the
// spectra of a file of several are named "FILE#NAME" in `reference` (their
// 1-based number where they have no name). Raises SourceError.
std::vector<LibrarySpectrum> ReadSpectraAt(const std::string& path, const TableUnits& units = {});
// The same for the file at `file` inside `folder` (one held in memory, say),
// the files it needs beside it or above it; references start with `file`.
std::vector<LibrarySpectrum> ReadSpectraIn(const LibraryFolder& folder, const std::string& file,
                                           const TableUnits& units = {});

// The factories of the registered formats, in the order ties are settled.
const std::vector<FormatFactory>& SpectrumFormats();

}  // namespace litvis
