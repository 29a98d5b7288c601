/*
 * Exports entries of a catalogue, from the disks or from a library, as text files, figures and
 * files that hold all entries together. AddExportCommand declares the options and checks how they
 * combine; RunExport opens the library, plans the run and goes through the entries. Planning
 * checks the target names before the first write, unless overwriting was asked for. ExportEntry
 * writes one entry's own files and leaves in an ExportTally what catalog.csv, the spectral library
 * and the overlay need, so those come last. A runtime error in one entry is reported and sets the
 * status to 1, and the run goes on.
 */
#include "app/export_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>

#include "app/command_line.h"
#include "app/offscreen_run.h"
#include "app/open_library.h"
#include "app/sensor_option.h"
#include "export/csv_export.h"
#include "export/export_text.h"
#include "export/figure.h"
#include "export/overlay_figure.h"
#include "export/json_export.h"
#include "export/library_entry.h"
#include "export/library_export.h"
#include "export/output_files.h"
#include "machine/run_time_error.h"
#include "match/match.h"
#include "text/counted.h"
#include "text/message_line.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

// Compares exactly, which works for command-line input because the --format validator has already
// rewritten each word as ExportFormats spells it.
bool FormatAsked(const ExportOptions& options, std::string_view format) {
  return std::find(options.formats.begin(), options.formats.end(), format) != options.formats.end();
}

// Gives -1 for text that is empty, has anything after the digits or does not fit an int;
// SelectEntries refuses that along with the other numbers below 1.
int WholeNumber(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

// An entry's sample ID as --sample compares it.
std::string SampleIdOf(const Library::Entry& entry) {
  // A disk entry's ID has its padding cut off and is converted to UTF-8 before it is compared; any
  // other entry gives its record's field as it stands.
  if (entry.disk != nullptr) return CatalogTextToUtf8(WithoutPadding(entry.disk->sample.sampleId.View()));
  return std::string(RecordText(entry.record, "sample_id"));
}

// The entries named, in catalogue order, each once; every entry when none.
std::vector<int> SelectEntries(const ExportOptions& options, const Library& library) {
  const int count = library.Count();
  // The set both sorts and drops duplicates, so "3-5" together with "4" gives 3, 4, 5. Ranges and
  // sample IDs add up; neither narrows the other.
  std::set<int> chosen;
  for (const std::string& range : options.entries) {
    const std::size_t dash = range.find('-');
    // Without a dash, substr(0, npos) is the whole text and `last` equals `first`. An empty side,
    // as in "-3" or "3-", reads as -1, and so does the "4-6" that remains of "2-4-6"; the test
    // below refuses all three.
    const int first = WholeNumber(std::string_view(range).substr(0, dash));
    const int last =
        dash == std::string::npos ? first : WholeNumber(std::string_view(range).substr(dash + 1));
    if (first < 1 || last < first) {
      throw UsageError("--entry takes N or N-M with 1 <= N <= M, not '" + range + "'");
    }
    // Tested before the loop, so no number past the end of the catalogue is inserted, however
    // large the range asked for.
    if (last > count) {
      throw UsageError("--entry " + range + ": the catalogue has " +
                       Counted(static_cast<std::size_t>(count), "entry", "entries"));
    }
    for (int n = first; n <= last; ++n) chosen.insert(n);
  }
  for (const std::string& sample : options.samples) {
    const std::string wanted = SearchForm(sample);
    bool found = false;
    // The loop does not stop at the first match: several entries can share one sample ID, and all
    // of them are taken.
    for (const Library::Entry& entry : library.Entries()) {
      if (SearchForm(SampleIdOf(entry)) == wanted) {
        chosen.insert(entry.number);
        found = true;
      }
    }
    if (!found) throw UsageError("--sample " + sample + ": no entry has this sample ID");
  }
  if (options.entries.empty() && options.samples.empty()) {
    for (int n = 1; n <= count; ++n) chosen.insert(n);
  }
  return {chosen.begin(), chosen.end()};
}

// The files one entry gives, by extension, in the order they are written.
std::vector<std::string> Extensions(const ExportOptions& options) {
  // PlanExport checks names from this list and ExportEntry makes files from it, so the two agree
  // on what an entry writes. sli and wide-csv are absent because they give no file per entry.
  std::vector<std::string> extensions;
  if (FormatAsked(options, "json")) extensions.push_back(".json");
  if (FormatAsked(options, "csv")) {
    extensions.push_back(".spectrum.csv");
    extensions.push_back(".bands.csv");
    if (options.sensor) extensions.push_back(".sensor.csv");
  }
  // An overlay takes the place of the svg and pdf per entry, but not of the png, which stays one
  // picture each.
  for (const char* figure : {"svg", "pdf", "png"}) {
    // An overlay draws every entry on one figure instead of one each.
    if (options.overlay && std::string_view(figure) != "png") continue;
    if (FormatAsked(options, figure)) extensions.push_back(std::string(".") + figure);
  }
  return extensions;
}

// The figure files of --overlay.
std::vector<std::string> OverlayFiles(const ExportOptions& options) {
  std::vector<std::string> names;
  if (!options.overlay) return names;
  for (const char* figure : {"svg", "pdf"}) {
    if (FormatAsked(options, figure)) names.push_back(std::string("overlay.") + figure);
  }
  return names;
}

// The panels and wavelengths --view and --range ask for.
OverlayRequest FigureRequest(const ExportOptions& options, std::string title) {
  OverlayRequest request;
  request.title = std::move(title);
  // "both", or no --view at all, matches neither test and leaves the request's own default.
  if (options.view == "reflectance") request.view = FigureView::kReflectance;
  if (options.view == "continuum-removed") request.view = FigureView::kContinuumRemoved;
  double low = 0, high = 0;
  if (options.range && ParseWavelengthRange(*options.range, low, high)) {
    request.rangeLow = low;
    request.rangeHigh = high;
  }
  return request;
}

// One entry of the library as export writes it: a disk entry through the
// viewer's own writers, any other through the library's.
struct Subject {
  // Whether `entry.entry` is null is how the functions below tell the two kinds of entry apart.
  NumberedEntry entry;    // a disk entry's catalogue entry, else null
  LibraryEntryData data;  // any other entry
  OffscreenRun* run = nullptr;  // the viewer's program, for a disk entry's screen
};

// The record, wavelengths and values are pointers into the library, which must therefore outlive
// the Subject. The wavelengths are set only when the entry has channels, and AtSensor tests for
// that.
Subject SubjectOf(const Library& library, int number) {
  const Library::Entry& e = library.At(number);
  Subject subject;
  subject.entry = {number, e.disk};
  subject.run = DiskRunOf(library);
  subject.data.number = number;
  subject.data.reference = e.reference;
  subject.data.format = e.format;
  subject.data.record = &e.record;
  if (e.channels) subject.data.wavelength = &e.channels->wavelength;
  subject.data.values = &e.values;
  return subject;
}

std::string StemOf(const Subject& subject) {
  if (subject.entry.entry != nullptr) return SafeFileStem(*subject.entry.entry, subject.entry.number);
  return LibraryFileStem(subject.data);
}

OverlayCurve CurveOf(const Subject& subject, const SpectrumView& spectrum) {
  if (subject.entry.entry != nullptr) return OverlayCurveOf(subject.entry, spectrum);
  return LibraryOverlayCurve(subject.data, spectrum);
}

std::string PictureBytes(const ExportOptions& options, const std::string& extension,
                         const Subject& subject, const EntrySpectrum& spectrum) {
  if (extension == ".svg" || extension == ".pdf") {
    const FigureFormat format = extension == ".svg" ? FigureFormat::kSvg : FigureFormat::kPdf;
    // A disk entry's figure is its graph as the screen lays it out; a
    // library's entry has no screen, and is drawn as a figure of one curve.
    if (!options.view && !options.range && subject.entry.entry != nullptr) {
      return DrawFigure(subject.entry, spectrum, format);
    }
    // Reached by a library's entry, and by a disk entry when --view or --range is given, since
    // DrawFigure takes neither.
    const OverlayCurve curve = CurveOf(subject, spectrum.analysis);
    return DrawOverlayFigure({curve}, FigureRequest(options, "Spectrum of " + curve.label), format);
  }
  // The viewer's program draws this picture, so subject.run must be set. PlanExport refuses png
  // for anything but the disks, and EntryFileBytes tests the pointer of a library's entry before
  // coming here.
  const std::vector<std::uint8_t> png =
      EncodePng(subject.run->DrawGraph(static_cast<std::int16_t>(subject.entry.number)));
  return std::string(png.begin(), png.end());
}

// One analysed entry's files, ready to be made and written.
struct EntryJob {
  // This and `spectrum` point at objects that belong to RunExport and ExportEntry, so a job is
  // good only while those are at work on the entry.
  const OutputFolder* folder = nullptr;
  std::string stem;
  std::string name;  // "entry N (ID)", for reports
  Subject subject;
  const EntrySpectrum* spectrum = nullptr;
  // Texts are named here and made while they are written; pictures arrive as finished bytes.
  std::vector<std::string> texts;                             // extensions
  std::vector<std::pair<std::string, std::string>> pictures;  // extension, bytes
  Overwrite overwrite = Overwrite::kRefuse;
  BandSelection bands;
  std::optional<SensorValues> sensor;
};

struct EntryOutcome {
  int written = 0;
  // Collected here rather than reported; ExportEntry hands them to the tally, which prints them
  // and sets the status.
  std::vector<std::string> errors;
};

EntryOutcome WriteEntry(const EntryJob& job) {
  EntryOutcome outcome;
  // Each file has its own try, so one that cannot be written does not hold back the entry's
  // others, and only files that went through are counted.
  const auto write = [&](const std::string& extension, const std::string& bytes) {
    try {
      job.folder->Write(job.stem + extension, bytes, job.overwrite);
      ++outcome.written;
    } catch (const std::runtime_error& error) {
      outcome.errors.push_back(job.name + ": " + error.what());
    }
  };
  for (const std::string& extension : job.texts) {
    const SensorValues* sensor = job.sensor ? &*job.sensor : nullptr;
    write(extension,
          job.subject.entry.entry != nullptr
              ? EntryTextBytes(job.subject.entry, *job.spectrum, extension, job.bands, sensor)
              : LibraryTextBytes(job.subject.data, *job.spectrum, extension, job.bands, sensor));
  }
  for (const auto& [extension, bytes] : job.pictures) write(extension, bytes);
  return outcome;
}

// The files that hold every exported entry's spectrum together.
std::vector<std::string> LibraryFiles(const ExportOptions& options) {
  std::vector<std::string> names;
  // An ENVI library is a data file and a header, so this one format gives two names.
  if (FormatAsked(options, "sli")) names.insert(names.end(), {"spectra.sli", "spectra.hdr"});
  if (FormatAsked(options, "wide-csv")) names.push_back("spectra-wide.csv");
  return names;
}

// The entries at the sensor's bands as one grid: the band centres in band
// order.
CommonGrid AtBands(const Sensor& sensor, const std::vector<SensorValues>& entries) {
  CommonGrid grid;
  grid.sensor = sensor.title.empty() ? sensor.name : sensor.title;
  for (const SensorBand& band : sensor.bands) {
    grid.wavelength.push_back(static_cast<float>(band.centre));
    grid.fwhm.push_back(static_cast<float>(band.fwhm));
    grid.bandNames.push_back(band.name);
  }
  // One row per entry, with the values in band order. The rows must keep the order of the library
  // entries that the grid is written with, as nothing in the grid says which entry a row belongs
  // to.
  for (const SensorValues& entry : entries) {
    std::vector<float> values;
    for (const SensorValues::Band& band : entry.bands) values.push_back(band.value);
    grid.values.push_back(std::move(values));
  }
  return grid;
}

// Writes them; returns how many files were written. A library of no
// spectrum would be no library: nothing is written then.
int WriteLibrary(const ExportOptions& options, const OutputFolder& out,
                 const std::vector<LibraryEntry>& entries, const Sensor* sensor,
                 const std::vector<SensorValues>& atSensor, Overwrite overwrite) {
  if (entries.empty()) {
    SayLine("litvis export: no entry was exported, so no spectral library is written");
    return 0;
  }
  // `atSensor` runs parallel to `entries`, since ExportEntry appends to both together. With a
  // sensor its bands are the common grid; without one the grid comes from the entries themselves.
  const CommonGrid grid = sensor ? AtBands(*sensor, atSensor) : OnOneGrid(entries);
  int written = 0;
  if (FormatAsked(options, "sli")) {
    // The data first: a header is what makes the library visible to a reader.
    out.Write("spectra.sli", EnviLibraryData(grid), overwrite);
    out.Write("spectra.hdr", EnviLibraryHeader(entries, grid), overwrite);
    written += 2;
  }
  if (FormatAsked(options, "wide-csv")) {
    out.Write("spectra-wide.csv", WideCsv(entries, grid), overwrite);
    ++written;
  }
  return written;
}

// A number of 0 or more, written as a plain decimal.
CLI::Validator NotNegative(const std::string& option, const std::string& what) {
  return CLI::Validator(
      [option, what](const std::string& value) -> std::string {
        double number = 0;
        const char* end = value.data() + value.size();
        const auto [stop, ec] = std::from_chars(value.data(), end, number);
        // from_chars also reads "inf" and "nan", so finiteness needs its own test. "0" and "0.5"
        // pass; "-1", "5%" and an empty value are refused. The text is left as it is for the
        // parser to convert.
        if (value.empty() || ec != std::errc() || stop != end || !std::isfinite(number) ||
            number < 0) {
          throw UsageError(option + " takes " + what + ", a number of 0 or more, not '" + value +
                           "'");
        }
        return {};
      },
      "");
}

}  // namespace

// Picks the writer by extension. The band selection reaches the JSON and .bands.csv but not
// .spectrum.csv. An unknown extension, or .sensor.csv without sensor values, is a mistake in the
// calling code and raises logic_error, which the handlers for runtime_error in this command let
// through.
std::string EntryTextBytes(const NumberedEntry& entry, const EntrySpectrum& spectrum,
                           std::string_view extension, const BandSelection& bands,
                           const SensorValues* sensor) {
  if (extension == ".json") return EntryJsonText(entry, spectrum, bands, sensor);
  if (extension == ".spectrum.csv") return SpectrumCsv(spectrum.analysis);
  if (extension == ".bands.csv") return BandsCsv(spectrum.analysis, bands);
  if (extension == ".sensor.csv" && sensor) return SensorCsv(*sensor);
  throw std::logic_error("no text file " + std::string(extension));
}

// Only the JSON needs the entry itself. The CSV texts are made from the spectrum, the band
// selection and the sensor values, so the shared function is given an empty entry.
std::string LibraryTextBytes(const LibraryEntryData& entry, const EntrySpectrum& spectrum,
                             std::string_view extension, const BandSelection& bands,
                             const SensorValues* sensor) {
  if (extension == ".json") return LibraryEntryJsonText(entry, spectrum.analysis, bands, sensor);
  return EntryTextBytes({}, spectrum, extension, bands, sensor);
}

std::string EntryFileBytes(OffscreenRun& run, std::int16_t number, std::string_view extension) {
  // `number` is used as the index as it stands, with no 1 taken off, and must lie within the
  // catalogue.
  const NumberedEntry entry{number, &run.GetCatalog().entries[static_cast<std::size_t>(number)]};
  const EntrySpectrum& spectrum = run.Analyse(number);
  Subject subject;
  subject.entry = entry;
  subject.run = &run;
  if (extension == ".svg" || extension == ".pdf" || extension == ".png") {
    // Default options carry no --view or --range, so an svg or pdf is the graph as the screen lays
    // it out.
    return PictureBytes(ExportOptions{}, std::string(extension), subject, spectrum);
  }
  return EntryTextBytes(entry, spectrum, extension, {});
}

std::string EntryFileBytes(const Library& library, int number, std::string_view extension) {
  // Serves both kinds of entry: subject.run decides whether a png is possible, and the catalogue
  // entry decides which text writer is used.
  const Subject subject = SubjectOf(library, number);
  const EntrySpectrum spectrum = library.Analyse(number);
  if (extension == ".svg" || extension == ".pdf" || extension == ".png") {
    if (extension == ".png" && subject.run == nullptr) {
      throw std::runtime_error("a library's entry has no screen picture");
    }
    return PictureBytes(ExportOptions{}, std::string(extension), subject, spectrum);
  }
  if (subject.entry.entry != nullptr) return EntryTextBytes(subject.entry, spectrum, extension, {});
  return LibraryTextBytes(subject.data, spectrum, extension, {});
}

std::string EntryFileStem(const Library& library, int number) {
  // Needs no analysis, so a name can be had even for an entry whose spectrum cannot be analysed.
  return StemOf(SubjectOf(library, number));
}

// The one list of format words: the --format validator accepts exactly these, and its upper count
// is the size of the list. A word added here also needs a branch in Extensions, LibraryFiles or
// OverlayFiles, or it would be accepted and write nothing.
const std::vector<std::string>& ExportFormats() {
  static const std::vector<std::string> formats = {"csv", "json", "svg", "pdf",
                                                    "png", "sli", "wide-csv"};
  return formats;
}

namespace {

// A picture of --range shows nothing when the spectrum has no point there:
// the reason, or nothing when it has some.
std::optional<std::string> OutsideRange(const ExportOptions& options,
                                        const SpectrumView& spectrum) {
  double low = 0, high = 0;
  if (!options.range || !ParseWavelengthRange(*options.range, low, high)) return std::nullopt;
  // Starting from the infinities lets the first point set both. Points are numbered from 1, so
  // slot 0 is not read, and a point on either bound counts as inside. With --range 2.0-2.4 and
  // points from 0.4 to 1.1 none is inside, and the message gives 0.4 and 1.1 as what the spectrum
  // covers.
  double first = INFINITY, last = -INFINITY;
  for (int j = 1; j <= spectrum.pointCount; ++j) {
    const double w = spectrum.wavelength[static_cast<std::size_t>(j)];
    if (w >= low && w <= high) return std::nullopt;
    first = std::min(first, w);
    last = std::max(last, w);
  }
  char text[160];
  // Without points `first` and `last` are still infinite, so this case needs a text that leaves
  // them out.
  if (spectrum.pointCount < 1) {
    std::snprintf(text, sizeof text, "no point within --range %g-%g (the spectrum has no points)",
                  low, high);
  } else {
    std::snprintf(text, sizeof text,
                  "no point within --range %g-%g (the spectrum covers %g to %g micrometres)", low,
                  high, first, last);
  }
  return std::string(text);
}

// The entries chosen and the folder opened, every name checked before
// anything is written, so a refused run leaves the folder as it was.
// Raises what refuses the run.
std::vector<int> PlanExport(const ExportOptions& options, const Library& library,
                            const OutputFolder::Fault& fault, OutputFolder& out) {
  const bool disks = library.GetKind() == Library::Kind::kDisks;
  if (!disks && FormatAsked(options, "png")) {
    throw UsageError("png is the viewer's screen picture, which only a disk entry has; "
                     "a library's entries have svg and pdf figures");
  }
  // The selection comes before the folder, so a wrong --entry or --sample is refused before the
  // folder is opened.
  std::vector<int> numbers = SelectEntries(options, library);
  out = OutputFolder::Open(options.out, fault);
  // With --replace a name already taken is no reason to refuse, so no list is needed.
  if (options.replace) return numbers;
  // This list has to follow what ExportEntry and RunExport write; a file left out of it would not
  // be checked before writing starts. Two disk entries with csv and json and no sensor give two
  // times three names and catalog.csv, seven in all.
  std::vector<std::string> names;
  for (const int n : numbers) {
    const std::string stem = StemOf(SubjectOf(library, n));
    for (const std::string& extension : Extensions(options)) names.push_back(stem + extension);
  }
  if (FormatAsked(options, "csv") && disks) names.push_back("catalog.csv");
  for (const std::string& name : LibraryFiles(options)) names.push_back(name);
  for (const std::string& name : OverlayFiles(options)) names.push_back(name);
  for (const std::string& name : names) {
    if (out.Holds(name)) {
      throw UsageError((options.out / name).string() +
                       " exists already; use --replace to overwrite it");
    }
  }
  return numbers;
}

// What the entries leave for the files that hold them all, and the tally.
struct ExportTally {
  // Goes from 0 to 1 at the first failure and is not set back, so later successes do not hide it.
  int status = 0;
  int written = 0;
  std::vector<CatalogRow> catalogRows;
  std::vector<LibraryEntry> libraryEntries;
  // Filled only when a sensor is given, and then in step with libraryEntries: the same index is
  // the same entry in both.
  std::vector<SensorValues> libraryAtSensor;
  std::vector<OverlayCurve> overlay;

  void Fail(const std::string& why) {
    SayLine("litvis export: " + why);
    status = 1;
  }
  // One file of them all: `write` gives how many files it wrote, or raises.
  template <typename Write>
  void Together(Write write) {
    try {
      // The count grows only when `write` returns. An exception adds nothing and becomes a
      // failure, and the files after this one are still tried.
      written += write();
    } catch (const std::runtime_error& error) {
      Fail(error.what());
    }
  }
};

// The entry as the sensor sees it: a disk entry's kept points, as the
// viewer has them; a library's entry at its own channels.
SensorValues AtSensor(const Sensor& sensor, const Subject& subject, const EntrySpectrum& spectrum) {
  // A library's entry without wavelengths of its own takes the analysed points as well.
  if (subject.entry.entry != nullptr || !subject.data.wavelength || !subject.data.values) {
    const SpectrumView& s = spectrum.analysis;
    // The points sit in slots 1 to pointCount, so both spans skip slot 0: five points are slots 1
    // to 5. A negative count is raised to 0 first, as the cast would turn it into a huge size.
    const auto n = static_cast<std::size_t>(std::max(s.pointCount, 0));
    return EntryAtSensor(sensor, s.wavelength.subspan(1, n), s.reflectance.subspan(1, n), 1.0);
  }
  return EntryAtSensor(sensor, *subject.data.wavelength, *subject.data.values, 100.0);
}

void ExportEntry(const ExportOptions& options, const Library& library, const OutputFolder& out,
                 int n, const Sensor* sensor, ExportTally& tally) {
  EntryJob job;
  job.folder = &out;
  job.subject = SubjectOf(library, n);
  const Subject& subject = job.subject;
  job.stem = StemOf(subject);
  const Library::Entry& libraryEntry = library.At(n);
  const std::string id = SampleIdOf(libraryEntry);
  // Reports show the sample ID, or the entry's reference when the ID is empty.
  job.name = "entry " + std::to_string(n) + " (" + (id.empty() ? libraryEntry.reference : id) + ")";
  job.overwrite = options.replace ? Overwrite::kReplace : Overwrite::kRefuse;
  job.bands = {options.minDepth, options.mergeWithin};
  try {
    const EntrySpectrum spectrum = library.Analyse(n);
    // The job points at a local of this block, so it has to be written before the block ends.
    job.spectrum = &spectrum;
    if (sensor) job.sensor = AtSensor(*sensor, subject, spectrum);
    const std::optional<std::string> outside = OutsideRange(options, spectrum.analysis);
    for (const std::string& extension : Extensions(options)) {
      const bool figure = extension == ".svg" || extension == ".pdf";
      if (figure && outside) {
        // A figure with no point in the range counts as a failure and sets the status to 1, yet
        // the entry's other files are still made.
        tally.Fail(job.name + ": " + *outside + "; its " + extension.substr(1) +
                   " figure is not written");
      } else if (figure || extension == ".png") {
        // Drawn now, ahead of the tally and the writes below. If drawing raises, the entry has no
        // files, no catalogue row and no place in the library or the overlay.
        job.pictures.emplace_back(extension, PictureBytes(options, extension, subject, spectrum));
      } else {
        job.texts.push_back(extension);
      }
    }
    // A library's entry has no catalogue entry to make a row from. The row also names the entry's
    // spectrum file, built from the same stem.
    if (FormatAsked(options, "csv") && subject.entry.entry != nullptr) {
      tally.catalogRows.push_back(
          {subject.entry, spectrum.origin.label, spectrum.origin.comment,
           job.stem + ".spectrum.csv"});
    }
    if (!LibraryFiles(options).empty()) {
      // Kept in memory only when sli or wide-csv will use it. The sensor values are appended under
      // the same condition, which keeps the two lists in step for WriteLibrary.
      tally.libraryEntries.push_back(subject.entry.entry != nullptr
                                         ? LibraryEntryOf(subject.entry, spectrum.analysis, job.stem)
                                         : LibrarySpectrumOf(subject.data, job.stem));
      if (job.sensor) tally.libraryAtSensor.push_back(*job.sensor);
    }
    if (options.overlay && !outside) tally.overlay.push_back(CurveOf(subject, spectrum.analysis));
    const EntryOutcome outcome = WriteEntry(job);
    tally.written += outcome.written;
    for (const std::string& error : outcome.errors) tally.Fail(error);
  } catch (const RunTimeError& error) {
    // The three handlers differ in their wording alone: each one ends this entry and lets
    // RunExport go on to the next.
    tally.Fail(job.name + ": " + ErrorLine(error) + "; skipped");
  } catch (const MatchError& error) {
    tally.Fail(job.name + ": its spectrum cannot be analysed: " + error.what() + "; skipped");
  } catch (const std::runtime_error& error) {
    tally.Fail(job.name + ": " + error.what());
  }
}

}  // namespace

int RunExport(const ExportOptions& options, const OutputFolder::Fault& fault) {
  int loadStatus = 0;
  const std::optional<Library> library =
      OpenLibraryForCommand(options, "litvis export", {}, loadStatus);
  if (!library) return loadStatus;
  const Overwrite overwrite = options.replace ? Overwrite::kReplace : Overwrite::kRefuse;
  std::vector<int> numbers;
  OutputFolder out;
  std::optional<Sensor> sensor;
  try {
    // Resolved before the planning, so a sensor that cannot be had is refused before the output
    // folder is opened.
    if (options.sensor) sensor = SensorFromOption(*options.sensor);
    numbers = PlanExport(options, *library, fault, out);
  } catch (const std::runtime_error& error) {
    // Whatever refuses the plan is reported as a usage mistake; at this point no entry has been
    // exported.
    SayLine(std::string("litvis export: ") + error.what());
    return kStatusUsage;
  }

  ExportTally tally;
  // The entries go first, because the files below are made from what the tally has gathered by
  // then.
  for (const int n : numbers) ExportEntry(options, *library, out, n, sensor ? &*sensor : nullptr, tally);
  if (FormatAsked(options, "csv") && library->GetKind() == Library::Kind::kDisks) {
    // The function handed over returns how many files it wrote, which Together adds to the count.
    tally.Together([&] {
      out.Write("catalog.csv", CatalogCsv(tally.catalogRows), overwrite);
      return 1;
    });
  }
  if (!LibraryFiles(options).empty()) {
    tally.Together([&] {
      return WriteLibrary(options, out, tally.libraryEntries, sensor ? &*sensor : nullptr,
                          tally.libraryAtSensor, overwrite);
    });
  }
  for (const std::string& name : OverlayFiles(options)) {
    if (tally.overlay.empty()) {
      // Every entry was left out of the figure and said why.
      tally.Fail(name + " is not written: no entry could be drawn on it");
      continue;
    }
    tally.Together([&] {
      std::string title = "Spectra of";
      // Comparing addresses finds the first curve, so three labels read "Spectra of A, B, C".
      for (const OverlayCurve& curve : tally.overlay)
        title += (&curve == &tally.overlay.front() ? " " : ", ") + curve.label;
      const FigureFormat format = name.ends_with(".svg") ? FigureFormat::kSvg : FigureFormat::kPdf;
      out.Write(name, DrawOverlayFigure(tally.overlay, FigureRequest(options, title), format),
                overwrite);
      return 1;
    });
  }
  // Said after failures too, so the count shows how much of the run went through.
  SayLine("litvis export: " + Counted(static_cast<std::size_t>(tally.written), "file", "files") +
          " written to " + options.out.string());
  // The spectra a library folder could not give were named as it was read.
  if (library->GetKind() == Library::Kind::kFolder && !library->Refused().empty()) return std::max(tally.status, 1);
  return tally.status;
}

void AddExportCommand(CommandLine& line) {
  // The parser holds references into this object and the run function a shared pointer to it, so
  // the options live as long as the registered command.
  auto options = std::make_shared<ExportOptions>();
  CLI::App& exporter = line.Add(
      {.name = "export",
       .summary = "records, spectra, bands and figures",
       .synopsis = {},
       .usage = {"litvis export [options] --out DIR"},
       .description =
           "Writes, for each entry, NNN-<sample ID>.json (records, points, bands),\n"
           ".spectrum.csv and .bands.csv, and the figures asked for (.svg, .pdf: the graph\n"
           "as a labelled vector figure; .png: the screen picture), with catalog.csv beside\n"
           "them: the catalogue as a make-disk table. sli writes every entry's spectrum\n"
           "as one ENVI spectral library (spectra.sli, spectra.hdr), wide-csv as one table\n"
           "(spectra-wide.csv), on one wavelength grid. Every entry when none is named.",
       .footer = "Without drive options the bundled sample disks are used. An entry that meets a\n"
                 "run-time error is named and skipped, and the status is 1. A library's entries\n"
                 "(--library) have no screen picture (png) and no make-disk table (catalog.csv)."},
      [options] {
        // These checks come after the parse and before the library is opened, so a bad combination
        // is refused before any data is read.
        CheckCatalogueOptions(*options);
        if (options->out.empty())
          throw UsageError("export needs --out DIR, the folder for the files");
        // --overlay, --view and --range act on svg and pdf alone and would have no effect without
        // either, so they are refused then. A png does not count as a figure here.
        const bool figures = FormatAsked(*options, "svg") || FormatAsked(*options, "pdf");
        for (const auto& [given, option] :
             {std::pair{options->overlay, "--overlay"}, std::pair{options->view.has_value(), "--view"},
              std::pair{options->range.has_value(), "--range"}}) {
          if (given && !figures)
            throw UsageError(std::string(option) + " is for figures: add svg or pdf to --format");
        }
        double low = 0, high = 0;
        // Parsed only to check it: the two numbers are dropped, and FigureRequest and OutsideRange
        // read the text again.
        if (options->range && !ParseWavelengthRange(*options->range, low, high)) {
          throw UsageError("--range takes A-B in micrometres with 0 < A < B <= 100, not '" +
                           *options->range + "'");
        }
        return RunExport(*options);
      });
  AddCatalogueOptions(exporter, *options);
  // TakeAll replaces the rule that the last of a repeated option counts, and each --entry takes a
  // single word, so the word after it is not swallowed. "--entry 1,3-5 --entry 8" gives "1", "3-5"
  // and "8", hence the entries 1, 3, 4, 5 and 8.
  exporter
      .add_option("--entry", options->entries,
                  "entry N, or entries N to M, as the list numbers them;\n"
                  "several as N,M,...")
      ->option_text("N|N-M")
      ->delimiter(',')
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->expected(1)
      ->allow_extra_args(false);
  // There is no delimiter here, unlike --entry: a comma stays part of the ID, and several IDs need
  // the option several times.
  exporter.add_option("--sample", options->samples, "the entry with this sample ID")
      ->option_text("ID")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->expected(1)
      ->allow_extra_args(false);
  exporter.add_option("--out", options->out, "the folder for the files (made when missing)")
      ->option_text("DIR");
  // The upper count follows ExportFormats, so all seven formats can be named at once. The
  // transform runs on each word, which is how "SVG" arrives as "svg".
  exporter
      .add_option("--format", options->formats,
                  "any of csv,json,svg,pdf,png,sli,wide-csv (default\n"
                  "csv,json); sli and wide-csv hold every entry's\n"
                  "spectrum in one file")
      ->option_text("LIST")
      ->delimiter(',')
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->expected(1, static_cast<int>(ExportFormats().size()))
      ->transform(OneOf("export format", ExportFormats()));
  exporter.add_flag("--replace", options->replace, "overwrite files that exist already");
  exporter.add_flag("--overlay", options->overlay,
                    "every entry on one figure, overlay.svg / .pdf, with a\n"
                    "legend by sample ID (instead of a figure each)");
  exporter.add_option("--view", options->view,
                      "the figures' panels: reflectance, continuum-removed\n"
                      "or both (reflectance above)")
      ->option_text("VIEW")
      ->transform(OneOf("view", {"reflectance", "continuum-removed", "both"}));
  exporter.add_option("--range", options->range, "the figures' wavelengths, e.g. 2.0-2.4")
      ->option_text("A-B");
  // Kept as text during the parse, since it may be a name or a file; RunExport turns it into a
  // sensor.
  exporter
      .add_option("--sensor", options->sensor,
                  "also the entries at a sensor's bands: aster,\n"
                  "worldview3, sentinel2, landsat8, aviris (litvis\n"
                  "sensors lists them) or a sensor file; sli and\n"
                  "wide-csv then hold the band values")
      ->option_text("NAME|FILE");
  // This and --merge-within end up in the BandSelection that ExportEntry fills by position, depth
  // first, so the order there matters.
  exporter
      .add_option("--min-depth", options->minDepth,
                  "list in JSON and .bands.csv only bands at least D\n"
                  "percent deep")
      ->option_text("D")
      ->check(NotNegative("--min-depth", "a depth in percent"));
  exporter
      .add_option("--merge-within", options->mergeWithin,
                  "list in JSON and .bands.csv no band within W um of\n"
                  "a deeper one listed")
      ->option_text("W")
      ->check(NotNegative("--merge-within", "a distance in micrometres"));
}

}  // namespace litvis
