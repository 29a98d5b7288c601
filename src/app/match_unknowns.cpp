#include "app/match_unknowns.h"

#include <filesystem>
#include <system_error>

#include "diskmaker/library_folder.h"
#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/usgs_library.h"
#include "machine/drive.h"
#include "machine/run_time_error.h"
#include "spectrum/spectrum.h"

namespace fs = std::filesystem;

namespace litvis {

struct UnknownReader::Cache {
  struct Folder {
    std::unique_ptr<LibraryFolder> library;
    std::unique_ptr<UsgsWavelengthFiles> usgs;
    std::unique_ptr<Drive> drive;
    WavelengthTable table;
  };
  std::map<std::string, Folder> folders;

  Folder& At(const std::string& folder) {
    Folder& f = folders[folder];
    if (!f.library) {
      f.library = std::make_unique<LibraryFolder>(folder);
      f.usgs = std::make_unique<UsgsWavelengthFiles>(*f.library);
    }
    return f;
  }
};

UnknownReader::UnknownReader(TableUnits units)
    : units_(units), cache_(std::make_unique<Cache>()) {}

UnknownReader::~UnknownReader() = default;

namespace {

// A spectrum file of litvis' own, as the viewer reads it from a data disk:
// the kept points of its wavelength table's ranges, clipped as on screen.
MatchSpectrum ReadAsViewer(const Drive& drive, WavelengthTable& table, const std::string& stem) {
  SpectrumArray wavelength{}, reflectance{};
  std::int16_t count = 0;
  std::string label, comment;
  ReadSpectrum(drive, "b:", ".ref", table, stem, wavelength, reflectance, count, 0.5f, 2.6f, label,
               comment);
  std::vector<double> w, r;
  for (int j = 1; j <= count; ++j) {
    w.push_back(wavelength[static_cast<std::size_t>(j)]);
    r.push_back(reflectance[static_cast<std::size_t>(j)]);
  }
  return PrepareSpectrum(w, r, 1.0);
}

// A reader's message names the file by the name it was given; the line the
// user reads names it by the path they gave.
std::string Reason(const std::string& message, const std::string& file) {
  if (message.rfind(file, 0) != 0) return message;
  const std::string rest = message.substr(file.size());
  for (const char* head : {": ", ", ", " "}) {
    if (rest.rfind(head, 0) == 0) return rest.substr(std::string(head).size());
  }
  return message;
}

}  // namespace

std::vector<UnknownSpectrum> UnknownReader::Read(const std::string& path) {
  const auto failed = [&](const std::string& why) {
    return std::vector<UnknownSpectrum>{{path, std::nullopt, why}};
  };
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return failed("there is no such file");
  if (!fs::is_regular_file(status)) return failed("is not a regular file");
  const fs::path p(path);
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  const std::string file = p.filename().string();

  std::vector<UnknownSpectrum> out;
  try {
    Cache::Folder& f = cache_->At(folder);
    std::vector<std::string> references = SpectraInFile(*f.library, file, units_);
    // Not a spectrum: the reader says why.
    if (references.empty()) references.push_back(file);
    const bool library = references.size() > 1 || references.front() != file;
    for (const std::string& reference : references) {
      UnknownSpectrum unknown;
      unknown.name = path;
      try {
        LibrarySpectrum s = ReadLibrarySpectrum(*f.library, reference, units_);
        if (library) unknown.name = path + "#" + s.name;
        if (s.format == "litvis") {
          if (!f.drive) f.drive = std::make_unique<Drive>(fs::path(folder));
          unknown.spectrum = ReadAsViewer(*f.drive, f.table, p.stem().string());
        } else {
          if (s.wavelengths.empty() && !s.usgsFamily.empty()) {
            try {
              s.wavelengths = f.usgs->Wavelengths(s.usgsLibrary, s.usgsFamily);
            } catch (const MakeDiskError&) {
              // The library's layout keeps the tables in the folder that
              // holds its chapters, named after the library.
              const fs::path up = fs::path(folder).parent_path();
              if (up.filename().string().find(s.usgsLibrary) == std::string::npos) throw;
              s.wavelengths = cache_->At(up.string()).usgs->Wavelengths(s.usgsLibrary, s.usgsFamily);
            }
            if (s.wavelengths.size() != s.values.size()) {
              throw MatchError("holds " + std::to_string(s.values.size()) +
                               " values; its wavelength table has " +
                               std::to_string(s.wavelengths.size()));
            }
          }
          unknown.spectrum = PrepareSpectrum(s.wavelengths, s.values, 100.0, s.fwhm);
        }
      } catch (const MakeDiskError& error) {
        unknown.error = Reason(error.what(), reference);
      } catch (const MatchError& error) {
        unknown.error = error.what();
      } catch (const RunTimeError& error) {
        unknown.error = error.Detail().empty() ? error.what()
                                               : std::string(error.what()) + " (" + error.Detail() + ")";
      }
      out.push_back(std::move(unknown));
    }
  } catch (const MakeDiskError& error) {
    return failed(Reason(error.what(), file));
  }
  return out;
}

}  // namespace litvis
