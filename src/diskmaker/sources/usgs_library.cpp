#include "diskmaker/sources/usgs_library.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "diskmaker/sources/sample_page.h"
#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "diskmaker/sources/text_lines.h"
#include "text/ascii.h"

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

// The instruments of the library, by the code their spectra's headers
// begin with ("BECKb", "ASDFRa", "NIC4bb", "NIC4AA"): the family whose
// wavelength file the spectrum uses, the code its bandpass file names, the
// name the lab record's equipment field takes, and whether the purity grade
// after the code may be in capitals.
struct Instrument {
  std::string_view code;
  std::string_view family;
  std::string_view equipment;
};

constexpr Instrument kInstruments[] = {
    {"BECK", "BECK", "Beckman"},  {"ASDFR", "ASD", "ASD FR"}, {"ASDHR", "ASD", "ASD HR"},
    {"ASDNG", "ASD", "ASD NG"},   {"NIC4", "NIC4", "Nicolet"}, {"AVIRIS", "AVIRIS", "AVIRIS"},
};

// The grade after the code is letters ("b", "bbb", "AA").
bool IsGrade(std::string_view text) {
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

const Instrument* InstrumentOf(const std::string& instrument) {
  for (const Instrument& known : kInstruments) {
    if (instrument.rfind(known.code, 0) == 0 && IsGrade(std::string_view(instrument).substr(known.code.size())))
      return &known;
  }
  return nullptr;
}

std::string FamilyOf(const std::string& instrument) {
  if (const Instrument* known = InstrumentOf(instrument)) return std::string(known->family);
  std::string code = instrument;
  while (!code.empty() && code.back() >= 'a' && code.back() <= 'z') code.pop_back();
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

// The folders a spectrum's companions may lie in: its own, then each one
// above it up to the library's root ("" for the root).
std::vector<std::string> FoldersAbove(const std::string& spectrum) {
  std::vector<std::string> folders;
  std::string folder = spectrum;
  while (true) {
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    folders.push_back(folder);
    if (folder.empty()) return folders;
  }
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files a spectrum takes from its library: the wavelength and bandpass
// tables ("<library>_Wavelengths_<family>_*.txt" beside the chapters) and
// the sample pages (HTMLmetadata/<name>.html beside or above the spectrum).
// What it read is remembered, so a library read whole reads each table once.
class Companions {
 public:
  explicit Companions(const FormatContext& context)
      : root_(context.library), wholeFolder_(context.wholeFolder) {}

  // The instrument family's wavelengths, for the spectrum at `spectrum`.
  const std::vector<double>& Wavelengths(const std::string& spectrum, const std::string& library,
                                         const std::string& family) {
    const std::string key = library + "_Wavelengths_" + family + "_";
    if (const auto it = tables_.find(key); it != tables_.end()) return it->second;
    std::vector<std::string> found = Find(spectrum, key);
    if (found.empty())
      throw CompanionMissing("no wavelength file " + key + "*.txt under " + root_.Root(), key);
    if (found.size() > 1) {
      throw SourceError("several wavelength files " + key + "*.txt under " + root_.Root() + ": " +
                        found[0] + ", " + found[1]);
    }
    return tables_[key] = ReadTable(found.front());
  }

  // The instrument's bandpass (FWHM) per channel, or none when the library
  // has no one table of it.
  const std::vector<double>& Bandpasses(const std::string& spectrum, const std::string& library,
                                        const std::string& code) {
    const std::string key = library + "_Bandpass_(FWHM)_" + code + "_";
    if (const auto it = tables_.find(key); it != tables_.end()) return it->second;
    std::vector<double>& table = tables_[key];
    const std::vector<std::string> found = Find(spectrum, key);
    if (found.size() == 1) {
      try {
        table = ReadTable(found.front());
      } catch (const SourceError&) {
        // The widths are a help for matching, never a reason to refuse
        // the spectrum.
        table.clear();
      }
    }
    return table;
  }

  // The sample page of the spectrum file `spectrum` of `library`, as its
  // path in the folder; none when there is none.
  std::optional<std::string> Page(const std::string& spectrum, const std::string& library) {
    std::string name = NameOf(spectrum);
    if (name.rfind(library + "_", 0) == 0) name.erase(0, library.size() + 1);
    if (EndsWithIgnoringAsciiCase(name, ".txt")) name.resize(name.size() - 4);
    name += ".html";
    for (const std::string& folder : FoldersAbove(spectrum)) {
      const std::string pages = folder.empty() ? "HTMLmetadata" : folder + "/HTMLmetadata";
      if (!HasFolder(pages)) continue;
      // The nearest folder of pages is the library's; a spectrum it has no
      // page for has none.
      const std::string path = pages + "/" + name;
      if (root_.IsFile(path)) return path;
      return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  bool HasFolder(const std::string& path) {
    if (const auto it = folders_.find(path); it != folders_.end()) return it->second;
    return folders_[path] = root_.IsFolder(path);
  }

  // Files "<key>*.txt" beside the spectrum and in the folders above it, the
  // nearest folder that has any; with a library read whole, anywhere in it
  // when none lies above.
  std::vector<std::string> Find(const std::string& spectrum, const std::string& key) {
    auto matches = [&](const std::string& file) {
      const std::string name = NameOf(file);
      return name.rfind(key, 0) == 0 && name.size() > key.size() + 4 &&
             name.compare(name.size() - 4, 4, ".txt") == 0;
    };
    for (const std::string& folder : FoldersAbove(spectrum)) {
      std::vector<std::string> found;
      for (const std::string& file : Listing(folder))
        if (matches(file)) found.push_back(file);
      if (!found.empty()) return found;
    }
    std::vector<std::string> found;
    if (wholeFolder_) {
      for (const std::string& file : root_.Files())
        if (matches(file)) found.push_back(file);
    }
    return found;
  }

  const std::vector<std::string>& Listing(const std::string& folder) {
    if (const auto it = listings_.find(folder); it != listings_.end()) return it->second;
    return listings_[folder] = root_.FilesIn(folder);
  }

  std::vector<double> ReadTable(const std::string& path) const {
    LibraryFile file = root_.Open(path);
    file.RefuseIfHuge();
    LineReader lines(file);
    std::string_view header;
    lines.Next(header);
    return ReadValues(lines);
  }

  const LibraryFolder& root_;
  bool wholeFolder_ = true;
  std::map<std::string, std::vector<double>> tables_;
  std::map<std::string, std::vector<std::string>> listings_;
  std::map<std::string, bool> folders_;
};

// The sample's ID among the title's words: the page's ID when the title
// holds it ("CM9 (also known as API9)" for "Kaolinite CM9"), else the
// first word after the material that holds a digit ("Albite HS66.1B
// Plagioclase", "Jarosite on Alt. Rhyolite CU91-20A"), else the last word.
std::string SampleIdOf(const std::vector<std::string>& words, std::string_view pageId) {
  std::string page(Trim(pageId.substr(0, pageId.find('('))));
  if (!page.empty() && page.find_first_of(" ,;") == std::string::npos) {
    for (std::size_t i = 1; i < words.size(); ++i)
      if (words[i] == page) return page;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i].find_first_of("0123456789") != std::string::npos) return words[i];
  }
  return words.empty() ? std::string() : words.back();
}

// The chapter folder the spectrum lies in ("ChapterM_Minerals").
std::string ChapterOf(const std::string& path) {
  std::string chapter;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) return chapter;
    const std::string part = path.substr(start, slash - start);
    if (part.rfind("Chapter", 0) == 0) chapter = part;
    start = slash + 1;
  }
}

// What the measurement's code in the header says it is.
std::string MeasurementOf(const std::string& code) {
  if (code == "AREF") return "absolute reflectance";
  if (code == "RREF") return "relative reflectance";
  if (code == "RTGC") return "reflectance, radiative transfer ground calibrated";
  if (code == "TRAN") return "transmittance";
  return code;
}

LibraryRecord RecordOf(const UsgsSpectrum& spectrum, const std::string& path,
                       const std::vector<std::string>& titleWords, Companions& companions,
                       const LibraryFolder& library) {
  LibraryRecord record;
  std::vector<PageField> page;
  const std::optional<std::string> pagePath = companions.Page(path, spectrum.library);
  if (pagePath) {
    // A page that cannot be read leaves the record to the header.
    try {
      LibraryFile file = library.Open(*pagePath);
      file.RefuseIfHuge();
      std::string html;
      char block[65536];
      for (std::size_t n; (n = file.Read(block, sizeof block)) > 0;) {
        html.append(block, n);
        if (html.size() > sources::kLongestLine) break;  // no page comes near a megabyte
      }
      page = ParseSamplePage(html);
    } catch (const SourceError&) {
      page.clear();
    }
  }
  std::string pageId;
  for (const PageField& field : page)
    if (field.key == "SAMPLE_ID") pageId = field.value;
  SetRecordField(record, "sample_id", sources::SourceText(SampleIdOf(titleWords, pageId)));
  SetRecordField(record, "sample_name", sources::SourceText(spectrum.title));
  AddPageToRecord(page, record);
  // The library's record as the bundled disks name their measurements:
  // "U7A05980" is splib07a's record 5980, 8 characters as a file name allows.
  if (spectrum.library.rfind("splib07", 0) == 0 && spectrum.library.size() == 8 &&
      spectrum.record >= 0 && spectrum.record <= 99999) {
    char id[16];
    std::snprintf(id, sizeof id, "U7%c%05d",
                  static_cast<char>(std::toupper(static_cast<unsigned char>(spectrum.library[7]))),
                  spectrum.record);
    SetRecordField(record, "lab_measurement_id", id);
  }
  if (const Instrument* known = InstrumentOf(spectrum.instrument))
    SetRecordField(record, "lab_equipment", std::string(known->equipment));
  SetRecordField(record, "lab_reference", sources::SourceText(spectrum.library + " Record=" +
                                                  std::to_string(spectrum.record)));
  SetRecordField(record, "lab_parameter", sources::SourceText(MeasurementOf(spectrum.measurement)));
  SetRecordField(record, "instrument", sources::SourceText(spectrum.instrument));
  SetRecordField(record, "record", std::to_string(spectrum.record));
  SetRecordField(record, "chapter", sources::SourceText(ChapterOf(path)));
  if (pagePath && !page.empty()) SetRecordField(record, "page", *pagePath);
  return record;
}

LibrarySpectrum ToLibrarySpectrum(const UsgsSpectrum& spectrum, const std::string& path,
                                  Companions& companions, const LibraryFolder& library) {
  LibrarySpectrum out;
  out.format = "USGS";
  out.values = spectrum.values;
  out.name = spectrum.title;
  std::istringstream words(spectrum.title);
  std::vector<std::string> parts;
  for (std::string w; words >> w;) parts.push_back(w);
  out.sampleNumber = SampleIdOf(parts, "");
  out.description = spectrum.title + " " + spectrum.instrument + " " + spectrum.measurement;
  out.origin = "USGS " + spectrum.header.substr(0, 120);
  out.label = spectrum.library + " " + std::to_string(spectrum.record);
  out.comment = out.description;
  // Both instruments' disk tables are today's: Beckman spectra keep the
  // channels of splib07a's Beckman, ASD spectra go onto three segments.
  if (spectrum.family == "BECK") {
    out.plan = ChannelPlan::kBeckmanTable;
    out.tableChannels = companions.Wavelengths(path, "splib07a", "BECK");
  } else if (spectrum.family == "ASD") {
    out.plan = ChannelPlan::kAsdTable;
  }
  if (!spectrum.family.empty())
    out.wavelengths = companions.Wavelengths(path, spectrum.library, spectrum.family);
  if (out.values.size() != out.wavelengths.size()) {
    throw SourceError(path + ": holds " + std::to_string(out.values.size()) + " values; its " +
                      spectrum.library + " " + spectrum.family + " wavelength file has " +
                      std::to_string(out.wavelengths.size()));
  }
  if (const Instrument* known = InstrumentOf(spectrum.instrument)) {
    const std::vector<double>& widths =
        companions.Bandpasses(path, spectrum.library, std::string(known->code));
    if (widths.size() == out.wavelengths.size()) out.fwhm = widths;
  }
  out.record = RecordOf(spectrum, path, parts, companions, library);
  return out;
}

class UsgsFile : public SpectrumFile {
 public:
  UsgsFile(LibraryFile file, Companions& companions, const LibraryFolder& library)
      : file_(std::move(file)), companions_(companions), library_(library) {}
  LibrarySpectrum Read(std::size_t) override {
    return ToLibrarySpectrum(ReadUsgsSpectrum(file_), file_.Name(), companions_, library_);
  }

 private:
  LibraryFile file_;
  Companions& companions_;
  const LibraryFolder& library_;
};

class UsgsFormat : public SpectrumFormat {
 public:
  explicit UsgsFormat(const FormatContext& context)
      : context_(context), companions_(context) {}
  const char* Name() const override { return "USGS"; }
  int Identify(const FileProbe& probe) const override {
    // The library keeps its wavelength and bandpass tables beside the
    // spectra, in the same layout.
    const std::string name = NameOf(probe.path);
    if (name.find("_Wavelengths_") != std::string::npos ||
        name.find("_Wavenumber_") != std::string::npos ||
        name.find("_Bandpass_") != std::string::npos)
      return fit::kPartOfAnother;
    const std::string_view first =
        Trim(std::string_view(probe.head).substr(0, probe.head.find('\n')));
    return first.rfind("splib", 0) == 0 && first.find(" Record=") != std::string_view::npos
               ? fit::kSignature
               : fit::kNone;
  }
  std::string PartName() const override { return "USGS wavelength or bandpass table"; }
  std::string PartsName() const override { return "USGS wavelength and bandpass tables"; }
  std::string PartOf(const FileProbe&) const override {
    return "a wavelength or bandpass table of the USGS library";
  }
  std::unique_ptr<SpectrumFile> Open(const FileProbe& probe) override {
    LibraryFile file = context_.library.Open(probe.path);
    file.RefuseIfHuge();
    return std::make_unique<UsgsFile>(std::move(file), companions_, context_.library);
  }

 private:
  const FormatContext& context_;
  Companions companions_;
};

}  // namespace

std::unique_ptr<SpectrumFormat> MakeUsgsFormat(const FormatContext& context) {
  return std::make_unique<UsgsFormat>(context);
}

}  // namespace litvis
