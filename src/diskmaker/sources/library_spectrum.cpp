#include "diskmaker/sources/library_spectrum.h"

#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/ecostress_text.h"
#include "diskmaker/sources/envi_library.h"
#include "diskmaker/sources/litvis_disk_files.h"
#include "diskmaker/sources/text_lines.h"
#include "diskmaker/sources/two_column_table.h"
#include "diskmaker/sources/usgs_library.h"

namespace litvis {

namespace {

bool EndsWith(const std::string& name, const std::string& ext) {
  return name.size() > ext.size() && sources::Lower(name.substr(name.size() - ext.size())) == ext;
}

enum class Format { kNone, kUsgs, kEcostress, kEnvi, kTable, kLitvis };

// Content decides; the extension only settles a file that could be two
// things (a table whose header happens to name a .wvl file, say).
Format FormatOf(const LibraryFolder& library, const std::string& file, const std::string& bytes,
                const TableUnits& units) {
  if (LooksLikeUsgsSpectrum(bytes)) return Format::kUsgs;
  if (LooksLikeEcostress(bytes)) return Format::kEcostress;
  const bool table = LooksLikeTwoColumnTable(bytes);
  const bool litvis = LooksLikeLitvisSpectrum(bytes);
  if (table && litvis) return EndsWith(file, ".ref") ? Format::kLitvis : Format::kTable;
  if (table) return Format::kTable;
  if (litvis) return Format::kLitvis;
  if (!EndsWith(file, ".hdr") && !EnviHeaderOf(library, file).empty()) return Format::kEnvi;
  // A table whose header names no units is still a table: its reader says
  // what the header lacks.
  if (EndsWith(file, ".csv") || EndsWith(file, ".tsv")) return Format::kTable;
  // Units given on the command line make any other two-column text a table.
  if (units.toMicrometres > 0 && units.toFraction > 0 && !EndsWith(file, ".ref") &&
      !EndsWith(file, ".sli"))
    return Format::kTable;
  return Format::kNone;
}

}  // namespace

LibrarySpectrum ReadLibrarySpectrum(const LibraryFolder& library, const std::string& reference,
                                    const TableUnits& units) {
  const std::size_t hash = reference.rfind('#');
  if (hash != std::string::npos) {
    const std::string file = reference.substr(0, hash);
    if (EnviHeaderOf(library, file).empty()) {
      library.Read(file);  // the plainer message when the file itself is missing
      throw MakeDiskError(file + ": no ENVI header beside it, so '#' selects nothing");
    }
    return ReadEnviSpectrum(library, file, reference.substr(hash + 1));
  }
  const std::string bytes = library.Read(reference);
  switch (FormatOf(library, reference, bytes, units)) {
    case Format::kUsgs:
      return ToLibrarySpectrum(ReadUsgsSpectrum(bytes, reference));
    case Format::kEcostress:
      return ReadEcostress(bytes, reference);
    case Format::kTable:
      return ReadTwoColumnTable(bytes, reference, units);
    case Format::kLitvis:
      return ReadLitvisSpectrum(library, reference, bytes);
    case Format::kEnvi:
      if (EnviSpectrumCount(library, reference) != 1) {
        throw MakeDiskError(reference + ": an ENVI library of several spectra; name one as " +
                            reference + "#NAME or #N");
      }
      return ReadEnviSpectrum(library, reference, "1");
    case Format::kNone:
      break;
  }
  throw MakeDiskError(reference +
                      ": not a spectrum this tool reads (USGS splib07, ECOSTRESS, ENVI spectral "
                      "library, CSV / TSV with a header row, litvis spectrum file)");
}

std::vector<std::string> SpectraInFile(const LibraryFolder& library, const std::string& file,
                                       const TableUnits& units) {
  if (EndsWith(file, ".hdr") || EndsWith(file, ".wvl")) return {};
  // The USGS library keeps its wavelength and bandpass tables beside the
  // spectra, in the same layout.
  if (file.find("_Wavelengths_") != std::string::npos ||
      file.find("_Bandpass_") != std::string::npos)
    return {};
  std::string bytes;
  try {
    bytes = library.Read(file);
  } catch (const MakeDiskError&) {
    return {};
  }
  switch (FormatOf(library, file, bytes, units)) {
    case Format::kNone:
      return {};
    case Format::kEnvi: {
      std::vector<std::string> references;
      const int count = EnviSpectrumCount(library, file);
      for (int i = 1; i <= count; ++i) references.push_back(file + "#" + std::to_string(i));
      return references;
    }
    default:
      return {file};
  }
}

}  // namespace litvis
