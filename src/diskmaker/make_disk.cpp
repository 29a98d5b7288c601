#include "diskmaker/make_disk.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diskmaker/catalog_table.h"
#include "diskmaker/disk_files.h"
#include "diskmaker/make_disk_error.h"
#include "diskmaker/usgs_library.h"
#include "diskmaker/wavelength_tables.h"

namespace litvis {

namespace {

namespace fs = std::filesystem;

constexpr int kStatusError = 2;

struct Options {
  fs::path catalog;
  fs::path library;
  fs::path controlDisk;
  fs::path dataDisk;
  bool replace = false;
  bool help = false;
};

void PrintUsage(std::ostream& out) {
  out << "Usage: litvis make-disk --catalog TABLE.csv --library DIR --control-disk DIR --data-disk "
         "DIR\n"
         "                        [--replace]\n"
         "\n"
         "Builds a control disk (litvis.cnt) and a data disk (one <measurement ID>.ref per\n"
         "entry and the wavelength files they name) from a catalogue table and spectra in\n"
         "the ASCII layout of the USGS spectral library (splib07a, splib07b).\n"
         "\n"
         "  --catalog FILE       the catalogue table: CSV (RFC 4180), UTF-8, a header row\n"
         "  --library DIR        the folder the table's spectrum.file paths start from, and\n"
         "                       under which the library's wavelength files are found\n"
         "  --control-disk DIR   the control disk folder to make (may equal --data-disk)\n"
         "  --data-disk DIR      the data disk folder to make\n"
         "  --replace            replace disk folders that exist already\n"
         "  --help               this text\n"
         "\n"
         "One control record per row; consecutive rows with the same sample.sampleId make\n"
         "one entry, whose following rows only add an xray.detectedMineral. Required\n"
         "columns: sample.sampleId, lab.measurementId (1 to 8 letters, digits, - or _),\n"
         "spectrum.file. Optional: spectrum.label (18 bytes), spectrum.comment (60 bytes)\n"
         "and any of the control-file fields below; a column left out is empty or 0.\n"
         "Blanks around a cell are dropped. Text must convert to Shift-JIS and hold no\n"
         "double quote; numbers are plain decimals.\n"
         "\n"
         "Control-file columns, in record order:\n";
  const auto& fields = ControlFields();
  std::string line = " ";
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const std::string item = " " + std::string(fields[f].column);
    if (line.size() + item.size() > 80) {
      out << line << "\n";
      line = " ";
    }
    line += item;
  }
  out << line << "\n"
      << "\n"
      << "Beckman spectra keep their own channels; ASD spectra are resampled onto 800\n"
         "points in three overlapping segments. Reflectance is written in percent.\n"
         "On an error nothing is left behind and the status is 2.\n";
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> value;
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    auto take = [&]() -> fs::path {
      if (value) return *value;
      if (i + 1 >= argc) throw MakeDiskError(arg + " needs a value (see make-disk --help)");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--replace") {
      options.replace = true;
    } else if (arg == "--catalog") {
      options.catalog = take();
    } else if (arg == "--library") {
      options.library = take();
    } else if (arg == "--control-disk") {
      options.controlDisk = take();
    } else if (arg == "--data-disk") {
      options.dataDisk = take();
    } else {
      throw MakeDiskError("unknown argument " + arg + " (see make-disk --help)");
    }
  }
  if (options.help) return options;
  if (options.catalog.empty()) throw MakeDiskError("--catalog is missing (see make-disk --help)");
  if (options.library.empty()) throw MakeDiskError("--library is missing (see make-disk --help)");
  if (options.controlDisk.empty())
    throw MakeDiskError("--control-disk is missing (see make-disk --help)");
  if (options.dataDisk.empty())
    throw MakeDiskError("--data-disk is missing (see make-disk --help)");
  return options;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MakeDiskError("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw MakeDiskError("cannot write " + path.string());
}

bool IsDiskFileName(const std::string& name) {
  auto endsWith = [&](std::string_view ext) {
    if (name.size() <= ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      char c = name[name.size() - ext.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != ext[i]) return false;
    }
    return true;
  };
  return endsWith(".cnt") || endsWith(".ref") || endsWith(".wvl");
}

// A folder may be replaced only when it looks like a disk this tool made:
// nothing in it but control, spectrum and wavelength files.
void CheckReplaceable(const fs::path& target, bool replace) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) return;
  if (!replace)
    throw MakeDiskError(target.string() + " exists already (use --replace to make it anew)");
  if (fs::is_symlink(fs::symlink_status(target)) || !fs::is_directory(target)) {
    throw MakeDiskError("will not replace " + target.string() + ": it is not a folder");
  }
  for (const fs::directory_entry& item : fs::directory_iterator(target)) {
    const std::string name = item.path().filename().string();
    if (!item.is_regular_file() || item.is_symlink() || !IsDiskFileName(name)) {
      throw MakeDiskError("will not replace " + target.string() + ": it holds " + name +
                          ", which is no disk file (.cnt, .ref, .wvl)");
    }
  }
}

// A fresh hidden folder beside the target, removed again unless Commit.
class StagingFolder {
 public:
  explicit StagingFolder(const fs::path& target) : target_(target) {
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    if (!fs::is_directory(parent))
      throw MakeDiskError("the folder " + parent.string() + " does not exist");
    std::string pattern =
        (parent / ("." + target.filename().string() + ".make-disk-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw MakeDiskError("cannot make a folder in " + parent.string());
    path_ = pattern;
    // mkdtemp makes the folder private; the disk it becomes is an ordinary
    // folder, readable as the user's umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    std::error_code ec;
    fs::permissions(path_, static_cast<fs::perms>(0777 & ~mask), fs::perm_options::replace, ec);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
    if (!old_.empty()) fs::remove_all(old_, ec);
  }

  const fs::path& Path() const { return path_; }

  // Moves the made disk into place; an older disk there is set aside first
  // and removed once the new one is in.
  void Commit() {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target_, ec))) {
      old_ = path_;
      old_ += ".old";
      fs::rename(target_, old_);
    }
    try {
      fs::rename(path_, target_);
    } catch (const fs::filesystem_error&) {
      if (!old_.empty()) fs::rename(old_, target_, ec);
      old_.clear();
      throw;
    }
    path_.clear();
  }

 private:
  fs::path target_;
  fs::path path_;
  fs::path old_;
};

std::string Cut(const std::string& text, std::size_t width) {
  return text.size() > width ? text.substr(0, width) : text;
}

int MakeDisks(const Options& options) {
  const std::string catalogName = options.catalog.string();
  const std::vector<TableEntry> entries = ParseCatalogTable(ReadFile(options.catalog), catalogName);
  if (!fs::is_directory(options.library)) {
    throw MakeDiskError("--library " + options.library.string() + " is no folder");
  }

  std::error_code ec;
  const bool oneFolder =
      fs::weakly_canonical(options.controlDisk, ec) == fs::weakly_canonical(options.dataDisk, ec);
  CheckReplaceable(options.controlDisk, options.replace);
  if (!oneFolder) CheckReplaceable(options.dataDisk, options.replace);

  // Everything is computed before any folder is made.
  UsgsWavelengthFiles library(options.library);
  std::map<std::string, DiskWavelengthTable> tables;               // by instrument family
  std::vector<std::pair<std::string, std::string>> spectrumFiles;  // name, bytes
  for (const TableEntry& entry : entries) {
    const std::string where =
        catalogName + " row " + std::to_string(entry.Row()) + ", field spectrum.file: ";
    try {
      fs::path source = entry.spectrumFile;
      if (source.is_relative()) source = options.library / source;
      if (!fs::is_regular_file(source)) throw MakeDiskError("no such file " + source.string());
      const UsgsSpectrum spectrum = ReadUsgsSpectrum(source);
      if (spectrum.family != "BECK" && spectrum.family != "ASD") {
        throw MakeDiskError("instrument " + spectrum.instrument +
                            " has no wavelength table here (Beckman and ASD spectra only)");
      }
      auto table = tables.find(spectrum.family);
      if (table == tables.end()) {
        DiskWavelengthTable made = spectrum.family == "BECK"
                                       ? MakeBeckmanTable(library.Wavelengths("splib07a", "BECK"))
                                       : MakeAsdTable();
        table = tables.emplace(spectrum.family, std::move(made)).first;
      }
      const std::array<float, 1152> percent = ResampleOntoTable(
          table->second, library.Wavelengths(spectrum.library, spectrum.family), spectrum.values);
      const std::string label =
          entry.labelGiven ? entry.spectrumLabel
                           : Cut(spectrum.library + " " + std::to_string(spectrum.record), 18);
      const std::string comment =
          entry.commentGiven
              ? entry.spectrumComment
              : Cut(spectrum.title + " " + spectrum.instrument + " " + spectrum.measurement, 60);
      const std::string header = "Reflectance in percent on " + table->second.fileName +
                                 ", from USGS " + spectrum.header.substr(0, 120);
      spectrumFiles.emplace_back(
          entry.MeasurementId() + kSpectrumExtension,
          SpectrumFileText(header, table->second.fileName, percent, label, comment));
    } catch (const MakeDiskError& error) {
      throw MakeDiskError(where + error.what());
    }
  }

  StagingFolder control(options.controlDisk);
  std::optional<StagingFolder> data;
  if (!oneFolder) data.emplace(options.dataDisk);
  const fs::path dataPath = oneFolder ? control.Path() : data->Path();
  WriteFile(control.Path() / kControlFileName, ControlFileText(entries));
  for (const auto& [name, bytes] : spectrumFiles) WriteFile(dataPath / name, bytes);
  for (const auto& [family, table] : tables)
    WriteFile(dataPath / table.fileName, WavelengthFileText(table));
  control.Commit();
  if (data) data->Commit();

  std::size_t records = 0;
  for (const TableEntry& entry : entries) records += entry.records.size();
  std::cout << "make-disk: " << entries.size() << " entries (" << records << " records) on "
            << options.controlDisk.string() << ", " << spectrumFiles.size() << " spectra and "
            << tables.size() << " wavelength tables on " << options.dataDisk.string() << "\n";
  return 0;
}

}  // namespace

int RunMakeDisk(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      PrintUsage(std::cout);
      return 0;
    }
    return MakeDisks(options);
  } catch (const MakeDiskError& error) {
    std::cerr << "make-disk: " << error.what() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "make-disk: " << error.what() << "\n";
  }
  return kStatusError;
}

}  // namespace litvis
