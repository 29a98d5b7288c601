#include "app/match_unknowns.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <system_error>

#include "app/sensor_option.h"
#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "host/disks/memory_disk.h"
#include "host/disks/open_disks.h"
#include "machine/drive.h"
#include "machine/run_time_error.h"
#include "app/sensor_files.h"
#include "spectrum/spectrum.h"

namespace fs = std::filesystem;

namespace litvis {

// A drive on a folder that holds litvis spectrum files, with its
// wavelength table, as the viewer keeps one.
struct UnknownReader::Folder {
  std::unique_ptr<Drive> drive;
  WavelengthTable table;
};

struct UnknownReader::Cache {
  std::map<std::string, Folder> folders;
};

UnknownReader::UnknownReader(TableUnits units, const Sensor* sensor)
    : units_(units), sensor_(sensor), cache_(std::make_unique<Cache>()) {}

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
  for (const std::string& head : {path + ": ", path + " "}) {
    if (message.rfind(head, 0) == 0) return message.substr(head.size());
  }
  return message;
}

// A table of band values can be large (a row per pixel of a scene), but
// nothing of the kind comes near this.
constexpr std::uint64_t kLargestBandTable = 256ull << 20;

// The unknown at the sensor's bands, from what the reader made of it.
void AtSensor(const Sensor& sensor, UnknownSpectrum& unknown, const std::vector<double>& wavelength,
              const std::vector<double>& percent) {
  std::vector<double> clean, values;
  for (std::size_t i = 0; i < wavelength.size() && i < percent.size(); ++i) {
    if (std::isfinite(wavelength[i]) && std::isfinite(percent[i]) && percent[i] > kDeletedValue) {
      clean.push_back(wavelength[i]);
      values.push_back(percent[i]);
    }
  }
  std::vector<double> bands(sensor.bands.size(), std::nan(""));
  if (const std::optional<std::vector<int>> at = BandsAtCentres(sensor, clean)) {
    for (std::size_t i = 0; i < at->size(); ++i) bands[static_cast<std::size_t>((*at)[i])] = values[i];
  } else {
    bands = BandValues(sensor, clean, values);
  }
  if (std::all_of(bands.begin(), bands.end(), [](double v) { return std::isnan(v); })) {
    unknown.error = "covers none of the " + BandsPhrase(sensor, sensor.bands.size()) +
                    (clean.empty() ? " (it has no values)" : "");
    return;
  }
  unknown.bands = std::move(bands);
}

}  // namespace

std::vector<std::string> UnknownReader::TakeNotes() { return std::exchange(notes_, {}); }

std::optional<std::vector<UnknownSpectrum>> UnknownReader::BandValues(const std::string& text,
                                                                     const std::string& path) {
  try {
    const double toPercent = units_.toFraction > 0 ? units_.toFraction * 100.0 : 0.0;
    std::optional<BandTable> table = ParseBandValues(text, path, *sensor_, toPercent);
    if (!table) return std::nullopt;
    if (!table->note.empty()) notes_.push_back(path + ": " + table->note);
    std::vector<UnknownSpectrum> out;
    for (BandSpectrum& s : table->spectra) {
      UnknownSpectrum unknown;
      unknown.name = std::move(s.name);
      if (std::all_of(s.values.begin(), s.values.end(), [](double v) { return std::isnan(v); })) {
        unknown.error = "has a value in none of the " + BandsPhrase(*sensor_, sensor_->bands.size());
      } else {
        unknown.bands = std::move(s.values);
      }
      out.push_back(std::move(unknown));
    }
    return out;
  } catch (const SensorError& error) {
    return std::vector<UnknownSpectrum>{{path, std::nullopt, std::nullopt, Reason(error.what(), path)}};
  }
}

std::vector<UnknownSpectrum> UnknownReader::Read(const std::string& path) {
  if (sensor_) {
    // Band values first: a table of them names no wavelengths, so the
    // spectrum readers would refuse it.
    std::string why;
    if (const std::optional<std::string> text = ReadSmallFile(path, kLargestBandTable, why)) {
      if (std::optional<std::vector<UnknownSpectrum>> bands = BandValues(*text, path)) return *bands;
    }
  }
  std::vector<LibrarySpectrum> spectra;
  try {
    spectra = ReadSpectraAt(path, units_);
  } catch (const SourceError& error) {
    return {{path, std::nullopt, std::nullopt, Reason(error.what(), path)}};
  }
  return Unknowns(spectra, path, [this](const std::string& folder) -> Folder& {
    Folder& f = cache_->folders[folder];
    if (!f.drive) f.drive = std::make_unique<Drive>(DriveWithDisks(fs::path(folder)));
    return f;
  });
}

std::vector<UnknownSpectrum> UnknownReader::ReadFrom(const LibraryFolder& folder,
                                                     const std::string& file) {
  if (sensor_ && folder.Memory()) {
    const auto found = folder.Memory()->find(file);
    if (found != folder.Memory()->end() && found->second->size() <= kLargestBandTable) {
      if (std::optional<std::vector<UnknownSpectrum>> bands = BandValues(*found->second, file))
        return *bands;
    }
  }
  std::vector<LibrarySpectrum> spectra;
  try {
    spectra = ReadSpectraIn(folder, file, units_);
  } catch (const SourceError& error) {
    return {{file, std::nullopt, std::nullopt, Reason(error.what(), file)}};
  }
  // The viewer's reading of a spectrum file of our own goes through a disk:
  // here one over the same buffers, the files of the spectrum's folder, and
  // kept for these files alone (another upload has its own wavelengths).
  Folder held;
  return Unknowns(spectra, file, [&](const std::string& at) -> Folder& {
    if (!held.drive) {
      std::map<std::string, std::shared_ptr<const std::string>> files;
      const std::string prefix = at == "." ? std::string() : at + "/";
      if (const MemoryFiles* memory = folder.Memory()) {
        for (const std::string& path : folder.FilesIn(prefix.empty() ? "" : at))
          files[path.substr(prefix.size())] = memory->at(path);
      }
      held.drive = std::make_unique<Drive>(
          InsertedDisk(std::make_unique<MemoryDisk>(std::move(files), folder.Root())));
    }
    return held;
  });
}

std::vector<UnknownSpectrum> UnknownReader::Unknowns(
    const std::vector<LibrarySpectrum>& spectra, const std::string& path,
    const std::function<Folder&(const std::string&)>& driveFor) {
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
        Folder& f = driveFor(folder);
        unknown.spectrum = ReadAsViewer(*f.drive, f.table, p.stem().string());
        if (sensor_) {
          AtSensor(*sensor_, unknown, unknown.spectrum->wavelength, unknown.spectrum->reflectance);
          unknown.spectrum.reset();
        }
      } else if (sensor_) {
        std::vector<double> percent;
        for (const double v : s.values) percent.push_back(v * 100.0);
        AtSensor(*sensor_, unknown, s.wavelengths, percent);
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
