#pragma once
// What every spectral-library reader gives the disk maker: one spectrum with
// its wavelengths in micrometres and its reflectance as a fraction of 1 (in
// the source's channel order; deleted channels below kDeletedBelow), and the
// metadata a catalogue entry can take from it.
//
// Readers (one file each beside this one): the USGS splib07 ASCII layout,
// ECOSTRESS / ASTER text, ENVI spectral libraries, two-column CSV / TSV
// tables, and litvis' own spectrum and wavelength files. ReadLibrarySpectrum
// tells them apart by content; the extension only breaks a tie.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "diskmaker/library_folder.h"
#include "diskmaker/wavelength_tables.h"

namespace litvis {

// Any value below this marks a deleted channel; the marker's text varies.
inline constexpr double kDeletedBelow = -1e30;

struct LibrarySpectrum {
  std::string format;               // "USGS", "ECOSTRESS", "ENVI", "CSV", "litvis"
  std::vector<double> wavelengths;  // micrometres
  std::vector<double> values;       // fraction of 1
  std::vector<double> fwhm;         // micrometres, each channel's width; empty when not stated

  // Metadata for a catalogue entry, each possibly empty.
  std::string name;          // the material or sample name
  std::string sampleNumber;  // the source's sample number or ID
  std::string description;   // free text about the sample
  std::string origin;        // where the spectrum file says it came from (one line)
  std::string label;         // an 18-byte label, when the source suggests one
  std::string comment;       // a comment, when the source suggests one

  // A USGS spectrum's own wavelength table: its library and instrument
  // family ("BECK", "ASD"), whose wavelength file lies elsewhere in the
  // library folder.
  std::string usgsLibrary;
  std::string usgsFamily;
  std::string usgsHeader;

  // litvis' own spectrum file: its wavelength table and percent values as
  // they stand, so that a disk read back is written again unchanged.
  std::optional<DiskWavelengthTable> diskTable;
  std::array<float, 1152> diskPercent{};
};

// Units for tables whose header does not name them: the factor that turns
// a wavelength into micrometres and a value into a fraction of 1, 0 where
// none was given.
struct TableUnits {
  double toMicrometres = 0;
  double toFraction = 0;
};

// Reads the spectrum that `reference` names inside the library folder: a
// path, for an ENVI library followed by "#NAME" or "#N" (1-based). Raises
// MakeDiskError naming the file and the line or field.
LibrarySpectrum ReadLibrarySpectrum(const LibraryFolder& library, const std::string& reference,
                                    const TableUnits& units = {});

// The spectra one file holds when it is given whole, as references for
// ReadLibrarySpectrum: none for a file that is no spectrum, one for most,
// one per spectrum of an ENVI library ("lib.sli#1", ...).
std::vector<std::string> SpectraInFile(const LibraryFolder& library, const std::string& file,
                                       const TableUnits& units = {});

}  // namespace litvis
