/*
 * Reads spectra of the USGS library and pairs them with the wavelengths kept in separate files.
 * UsgsFormat recognises a spectrum by its header line and opens it as a UsgsFile; Read then parses
 * the header and values with ReadUsgsSpectrum and passes the result to ToLibrarySpectrum. That
 * step asks WavelengthFiles for the channel positions. The format owns one WavelengthFiles and
 * lends it to the files it opens, so a wavelength table is parsed once and shared, and the format
 * must outlive those files.
 */
#include "diskmaker/sources/usgs_library.h"

#include <charconv>
#include <map>
#include <sstream>

#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "diskmaker/sources/text_lines.h"

namespace litvis {

namespace {

using sources::FailAt;
using sources::LineReader;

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

// A carriage return is cut only at the back, where a CRLF line ending leaves it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The values after the line `lines` stands on, one a line; trailing empty
// lines are allowed.
std::vector<double> ReadValues(LineReader& lines) {
  std::vector<double> values;
  // Zero means that no empty line has been seen yet.
  std::size_t firstEmpty = 0;  // of the empty lines just passed
  std::string_view line;
  while (lines.Next(line)) {
    std::string_view text = Trim(line);
    if (text.empty()) {
      if (firstEmpty == 0) firstEmpty = lines.Number();
      continue;
    }
    if (firstEmpty != 0) FailAt(lines.Name(), firstEmpty, "not a number");
    // std::from_chars accepts no leading plus sign. A lone "+" leaves empty text, which the check
    // below refuses.
    if (text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end must be reached too; otherwise "0.5x" would be read as 0.5.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
      FailAt(lines.Name(), lines.Number(), "not a number");
    values.push_back(v);
  }
  return values;
}

// Strips the trailing lower-case letters, then folds the three ASD codes into one family: "BECKb"
// gives "BECK" and "ASDFRa" gives "ASD". Another code comes back stripped and is used as it is in
// the wavelength file's name.
std::string FamilyOf(const std::string& instrument) {
  std::string code = instrument;
  while (!code.empty() && code.back() >= 'a' && code.back() <= 'z') code.pop_back();
  if (code == "BECK") return "BECK";
  if (code == "ASDFR" || code == "ASDNG" || code == "ASDHR") return "ASD";
  return code;
}

// Splits the header into library, record number and words, then reads the values from the lines
// after it. The words are taken from the end, because the title may have any number of them while
// the instrument and measurement are the last two.
UsgsSpectrum ReadUsgsSpectrum(LibraryFile& file) {
  const std::string& name = file.Name();
  file.Rewind();
  LineReader lines(file);
  std::string_view first;
  if (!lines.Next(first)) throw SourceError(name + " is empty");
  UsgsSpectrum spectrum;
  spectrum.header = std::string(Trim(first));
  // "splib07a Record=5976: Kaolinite CM9    BECKb AREF"
  const std::string& h = spectrum.header;
  const std::size_t recordAt = h.find(" Record=");
  // Searched from the record mark on, so a colon earlier in the line is not taken for the one that
  // ends the number.
  const std::size_t colon = h.find(':', recordAt == std::string::npos ? 0 : recordAt);
  if (recordAt == std::string::npos || colon == std::string::npos) {
    throw SourceError(name + " line 1: not a USGS spectral library header");
  }
  spectrum.library = h.substr(0, recordAt);
  // The 8 is the length of " Record="; for the header above, this leaves "5976".
  const std::string number = h.substr(recordAt + 8, colon - (recordAt + 8));
  const auto [end, ec] =
      std::from_chars(number.data(), number.data() + number.size(), spectrum.record);
  if (ec != std::errc() || end != number.data() + number.size()) {
    throw SourceError(name + " line 1: no record number in the header");
  }
  std::istringstream words(h.substr(colon + 1));
  std::vector<std::string> parts;
  for (std::string w; words >> w;) parts.push_back(w);
  // At least one title word must stand before the instrument and the measurement; this also keeps
  // the index below from going under zero.
  if (parts.size() < 3) throw SourceError(name + " line 1: no instrument in the header");
  spectrum.measurement = parts.back();
  spectrum.instrument = parts[parts.size() - 2];
  spectrum.family = FamilyOf(spectrum.instrument);
  // Joins what is left with single spaces, so runs of blanks in the header vanish: "Kaolinite CM9
  // BECKb AREF" gives the title "Kaolinite CM9".
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (i > 0) spectrum.title += ' ';
    spectrum.title += parts[i];
  }
  spectrum.values = ReadValues(lines);
  return spectrum;
}

// Finds, anywhere under the library folder, the one file
// "<library>_Wavelengths_<family>_*.txt", remembering what it read.
class WavelengthFiles {
 public:
  explicit WavelengthFiles(const FormatContext& context)
      : root_(context.library), wholeFolder_(context.wholeFolder) {}

  // For the spectrum at `spectrum` (its path in the folder).
  const std::vector<double>& Wavelengths(const std::string& spectrum, const std::string& library,
                                         const std::string& family) {
    // The key leaves out the spectrum's path: the table found for the first spectrum serves later
    // ones of the same library and family. The returned reference stays valid as the map grows,
    // since std::map does not move its entries.
    const std::string key = library + "/" + family;
    if (const auto it = tables_.find(key); it != tables_.end()) return it->second;
    const std::string path = PathOf(spectrum, library, family);
    LibraryFile file = root_.Open(path);
    file.RefuseIfHuge();
    LineReader lines(file);
    std::string_view header;
    // The header line is skipped unchecked; the values start on the line after it.
    lines.Next(header);
    // The right side is evaluated first, so a table that fails to parse leaves no empty entry
    // behind to be found next time.
    return tables_[key] = ReadValues(lines);
  }

 private:
  // The folder's files, or those beside the spectrum and in the folders
  // above it up to the folder's own.
  std::vector<std::string> Candidates(const std::string& spectrum) const {
    // Without the whole folder, the search climbs from the spectrum: for "a/b/c.txt" it lists
    // "a/b", then "a", then the library's root, whose name here is the empty string that ends the
    // loop.
    if (wholeFolder_) return root_.Files();
    std::vector<std::string> files;
    std::string folder = spectrum;
    while (true) {
      const std::size_t slash = folder.rfind('/');
      folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
      for (std::string& file : root_.FilesIn(folder)) files.push_back(std::move(file));
      if (folder.empty()) return files;
    }
  }

  std::string PathOf(const std::string& spectrum, const std::string& library,
                     const std::string& family) const {
    // The closing underscore keeps family "ASD" from matching a file whose instrument merely
    // begins with those letters.
    const std::string key = library + "_Wavelengths_" + family + "_";
    std::vector<std::string> found;
    for (const std::string& file : Candidates(spectrum)) {
      const std::size_t slash = file.rfind('/');
      const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
      if (name.rfind(key, 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".txt") == 0) {
        found.push_back(file);
      }
    }
    // Has its own error type, which carries the name prefix that was sought, so a caller can tell
    // a missing companion file from a bad one.
    if (found.empty())
      throw CompanionMissing("no wavelength file " + key + "*.txt under " + root_.Root(), key);
    // Picking one of several could put the values on the wrong wavelengths, so the first two are
    // named and the choice is left to the user.
    if (found.size() > 1) {
      throw SourceError("several wavelength files " + key + "*.txt under " + root_.Root() + ": " +
                        found[0] + ", " + found[1]);
    }
    return found.front();
  }

  const LibraryFolder& root_;
  bool wholeFolder_ = true;
  std::map<std::string, std::vector<double>> tables_;
};

LibrarySpectrum ToLibrarySpectrum(const UsgsSpectrum& spectrum, const std::string& path,
                                  WavelengthFiles& wavelengths) {
  LibrarySpectrum out;
  out.format = "USGS";
  out.values = spectrum.values;
  out.name = spectrum.title;
  // "Kaolinite CM9", "Albite HS66.1B Plagioclase", "Jarosite on Alt.
  // Rhyolite CU91-20A": the sample's name is the first word after the
  // material that holds a digit (else the last word).
  std::istringstream words(spectrum.title);
  std::vector<std::string> parts;
  for (std::string w; words >> w;) parts.push_back(w);
  out.sampleNumber = parts.empty() ? std::string() : parts.back();
  // Starts at the second word, so a digit in the material's first word does not count. "Albite
  // HS66.1B Plagioclase" gives "HS66.1B" rather than the last word.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].find_first_of("0123456789") != std::string::npos) {
      out.sampleNumber = parts[i];
      break;
    }
  }
  out.description = spectrum.title + " " + spectrum.instrument + " " + spectrum.measurement;
  out.origin = "USGS " + spectrum.header.substr(0, 120);
  out.label = spectrum.library + " " + std::to_string(spectrum.record);
  out.comment = out.description;
  // Both instruments' disk tables are today's: Beckman spectra keep the
  // channels of splib07a's Beckman, ASD spectra go onto three segments.
  if (spectrum.family == "BECK") {
    out.plan = ChannelPlan::kBeckmanTable;
    // The channels for the disk table come from splib07a even for a splib07b spectrum, while the
    // spectrum's own wavelengths below come from its own library.
    out.tableChannels = wavelengths.Wavelengths(path, "splib07a", "BECK");
  } else if (spectrum.family == "ASD") {
    out.plan = ChannelPlan::kAsdTable;
  }
  if (!spectrum.family.empty())
    out.wavelengths = wavelengths.Wavelengths(path, spectrum.library, spectrum.family);
  return out;
}

class UsgsFile : public SpectrumFile {
 public:
  UsgsFile(LibraryFile file, WavelengthFiles& wavelengths)
      : file_(std::move(file)), wavelengths_(wavelengths) {}
  LibrarySpectrum Read(std::size_t) override {
    return ToLibrarySpectrum(ReadUsgsSpectrum(file_), file_.Name(), wavelengths_);
  }

 private:
  LibraryFile file_;
  WavelengthFiles& wavelengths_;
};

class UsgsFormat : public SpectrumFormat {
 public:
  explicit UsgsFormat(const FormatContext& context)
      : context_(context), wavelengths_(context) {}
  const char* Name() const override { return "USGS"; }
  // The companion tables must be ruled out first, by path, because their header line can carry the
  // same signature as a spectrum's.
  int Identify(const FileProbe& probe) const override {
    // The library keeps its wavelength and bandpass tables beside the
    // spectra, in the same layout.
    if (probe.path.find("_Wavelengths_") != std::string::npos ||
        probe.path.find("_Bandpass_") != std::string::npos)
      return fit::kPartOfAnother;
    const std::string_view first =
        Trim(std::string_view(probe.head).substr(0, probe.head.find('\n')));
    return first.rfind("splib", 0) == 0 && first.find(" Record=") != std::string_view::npos
               ? fit::kSignature
               : fit::kNone;
  }
  std::string PartOf(const FileProbe&) const override {
    return "a wavelength or bandpass table of the USGS library";
  }
  std::unique_ptr<SpectrumFile> Open(const FileProbe& probe) override {
    LibraryFile file = context_.library.Open(probe.path);
    file.RefuseIfHuge();
    return std::make_unique<UsgsFile>(std::move(file), wavelengths_);
  }

 private:
  const FormatContext& context_;
  // Built from the same context and kept for the format's lifetime, so that files opened one after
  // another share the parsed tables.
  WavelengthFiles wavelengths_;
};

}  // namespace

std::unique_ptr<SpectrumFormat> MakeUsgsFormat(const FormatContext& context) {
  return std::make_unique<UsgsFormat>(context);
}

}  // namespace litvis
