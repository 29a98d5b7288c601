#pragma once
// A library folder's spectra, found the one way every command finds them:
//
//   LibraryScan scan("splib07/ASCIIdata/ASCIIdata_splib07a/ChapterM_Minerals");
//   for (const std::string& reference : scan.Entries()) ...     // cheap: no spectrum read yet
//   std::vector<Refusal> refused = scan.ForEach([](LibrarySpectrum&& spectrum) { ... });
//   Warn(scan.PassedOverLine());    // "passed over 3 files: 2 USGS wavelength and ..."
//
// The folder is read recursively. A folder of the USGS library given at any
// depth (a chapter, say) is read from the library's root (see
// FindLibraryRoot), so that its spectra find their wavelength and bandpass
// tables and their sample pages there, and references are relative to that
// root; nothing outside the root is read. A folder's entries are its
// measured spectra: the library's sensor-convolved copies
// (ASCIIdata_splib07b_rs*), its tables and sample pages, ENVI headers and
// files of no format are passed over, each with its reason. A spectrum that
// cannot be read is refused alone, with the one line that says why; the
// others are read all the same.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diskmaker/sources/library_folder.h"
#include "diskmaker/sources/library_spectrum.h"
#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"

namespace litvis {

// Where a folder's library begins. `under` is the folder given, relative
// to `root` ("" when the folder is the root itself).
struct LibraryRoot {
  std::string root;
  std::string under;
};

// The root of the USGS library a folder lies in: the nearest folder at or
// above it that holds ASCIIdata/ASCIIdata_splib07*/ when the folder is that
// one or lies in its ASCIIdata or HTMLmetadata; else the nearest
// ASCIIdata_splib07* folder at or above it; else the folder itself. Only
// names are looked at, no file is read.
LibraryRoot FindLibraryRoot(const std::string& folder);

// A file of the folder that is no entry, and why, in a few words shared by
// every file passed over for that reason ("USGS wavelength and bandpass
// tables", "sensor-convolved copies (ASCIIdata_splib07b_rs*)").
struct PassedOver {
  std::string file;
  std::string reason;     // for several files
  std::string reasonOne;  // the same for one
};

class LibraryScan {
 public:
  // Lists the folder's entries; raises SourceError when it is no folder.
  explicit LibraryScan(const std::string& folder, const TableUnits& units = {});
  ~LibraryScan();
  LibraryScan(const LibraryScan&) = delete;
  LibraryScan& operator=(const LibraryScan&) = delete;

  const LibraryRoot& Root() const { return root_; }
  const LibraryFolder& Folder() const { return *folder_; }

  // The entries' references in file-name order, one per spectrum of a file
  // of several ("lib.sli#2").
  const std::vector<std::string>& Entries() const { return entries_; }
  // The files that hold the entries, in the same order: for a reader that
  // reads a file at a time (on several threads, each with a SpectrumReader
  // of its own over Folder()).
  const std::vector<std::string>& SpectrumFiles() const { return spectrumFiles_; }
  // Files of spectra that could not even be listed (an ENVI library whose
  // header is broken); they hold no entry.
  const std::vector<Refusal>& Unlisted() const { return unlisted_; }
  const std::vector<PassedOver>& PassedOverFiles() const { return passedOver_; }

  // One line for a person, "" when nothing was passed over: "passed over
  // 8,615 files: 8,597 sensor-convolved copies (ASCIIdata_splib07b_rs*),
  // 11 USGS wavelength and bandpass tables, ...".
  std::string PassedOverLine() const;

  // The spectrum a reference names, with its record; raises SourceError.
  LibrarySpectrum Read(const std::string& reference);

  // Every entry read in order and handed to `take`, one at a time; what
  // could not be read (and the unlisted files) comes back, in order.
  std::vector<Refusal> ForEach(const std::function<void(LibrarySpectrum&&)>& take);

  // The reader underneath, for a caller that reads references of its own
  // (a catalogue table's spectrum.file).
  SpectrumReader& Reader() { return *reader_; }

 private:
  LibraryRoot root_;
  std::unique_ptr<LibraryFolder> folder_;
  std::unique_ptr<SpectrumReader> reader_;
  std::vector<std::string> entries_;
  std::vector<std::string> spectrumFiles_;
  std::vector<Refusal> unlisted_;
  std::vector<PassedOver> passedOver_;
};

// "1,234": counts in messages.
std::string WithThousands(std::size_t count);

}  // namespace litvis
