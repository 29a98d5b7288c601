#include "app/match_unknowns.h"

#include <filesystem>
#include <system_error>

#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "host/disks/open_disks.h"
#include "machine/drive.h"
#include "machine/run_time_error.h"
#include "spectrum/spectrum.h"

namespace fs = std::filesystem;

namespace litvis {

struct UnknownReader::Cache {
  // A drive on each folder that holds litvis spectrum files, with its
  // wavelength table, as the viewer keeps one.
  struct Folder {
    std::unique_ptr<Drive> drive;
    WavelengthTable table;
  };
  std::map<std::string, Folder> folders;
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

// The registry's message names the path first; the line the user reads
// names it once.
std::string Reason(const std::string& message, const std::string& path) {
  const std::string head = path + ": ";
  return message.rfind(head, 0) == 0 ? message.substr(head.size()) : message;
}

}  // namespace

std::vector<UnknownSpectrum> UnknownReader::Read(const std::string& path) {
  std::vector<LibrarySpectrum> spectra;
  try {
    spectra = ReadSpectraAt(path, units_);
  } catch (const SourceError& error) {
    return {{path, std::nullopt, Reason(error.what(), path)}};
  }
  std::vector<UnknownSpectrum> out;
  for (const LibrarySpectrum& s : spectra) {
    UnknownSpectrum unknown;
    unknown.name = s.reference;
    try {
      if (s.plan == ChannelPlan::kAsStored) {
        // A spectrum file of our own: its kept points as the viewer reads
        // them from a disk in the folder it lies in.
        const fs::path p(path);
        const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
        Cache::Folder& f = cache_->folders[folder];
        if (!f.drive) f.drive = std::make_unique<Drive>(DriveWithDisks(fs::path(folder)));
        unknown.spectrum = ReadAsViewer(*f.drive, f.table, p.stem().string());
      } else {
        unknown.spectrum = PrepareSpectrum(s.wavelengths, s.values, 100.0, s.fwhm);
      }
    } catch (const MatchError& error) {
      unknown.error = error.what();
    } catch (const RunTimeError& error) {
      unknown.error = error.Detail().empty() ? error.what()
                                             : std::string(error.what()) + " (" + error.Detail() + ")";
    }
    out.push_back(std::move(unknown));
  }
  return out;
}

}  // namespace litvis
