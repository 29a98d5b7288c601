#include "diskmaker/sources/usgs_library.h"

#include <charconv>
#include <sstream>

#include "diskmaker/make_disk_error.h"

namespace litvis {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The values after the header, one a line; trailing empty lines are allowed.
std::vector<double> ReadValues(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<double> values;
  std::size_t last = lines.size();
  while (last > 1 && Trim(lines[last - 1]).empty()) --last;
  for (std::size_t i = 1; i < last; ++i) {
    std::string_view text = Trim(lines[i]);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      throw MakeDiskError(name + " line " + std::to_string(i + 1) + ": not a number");
    }
    values.push_back(v);
  }
  return values;
}

std::string FamilyOf(const std::string& instrument) {
  std::string code = instrument;
  while (!code.empty() && code.back() >= 'a' && code.back() <= 'z') code.pop_back();
  if (code == "BECK") return "BECK";
  if (code == "ASDFR" || code == "ASDNG" || code == "ASDHR") return "ASD";
  return code;
}

}  // namespace

bool LooksLikeUsgsSpectrum(const std::string& bytes) {
  const std::size_t end = bytes.find('\n');
  const std::string_view first = Trim(std::string_view(bytes).substr(0, end));
  return first.rfind("splib", 0) == 0 && first.find(" Record=") != std::string_view::npos;
}

UsgsSpectrum ReadUsgsSpectrum(const std::string& bytes, const std::string& name) {
  const std::vector<std::string> lines = Lines(bytes);
  if (lines.empty()) throw MakeDiskError(name + " is empty");
  UsgsSpectrum spectrum;
  spectrum.header = std::string(Trim(lines[0]));
  // "splib07a Record=5976: Kaolinite CM9    BECKb AREF"
  const std::string& h = spectrum.header;
  const std::size_t recordAt = h.find(" Record=");
  const std::size_t colon = h.find(':', recordAt == std::string::npos ? 0 : recordAt);
  if (recordAt == std::string::npos || colon == std::string::npos) {
    throw MakeDiskError(name + " line 1: not a USGS spectral library header");
  }
  spectrum.library = h.substr(0, recordAt);
  const std::string number = h.substr(recordAt + 8, colon - (recordAt + 8));
  const auto [end, ec] =
      std::from_chars(number.data(), number.data() + number.size(), spectrum.record);
  if (ec != std::errc() || end != number.data() + number.size()) {
    throw MakeDiskError(name + " line 1: no record number in the header");
  }
  std::istringstream words(h.substr(colon + 1));
  std::vector<std::string> parts;
  for (std::string w; words >> w;) parts.push_back(w);
  if (parts.size() < 3) throw MakeDiskError(name + " line 1: no instrument in the header");
  spectrum.measurement = parts.back();
  spectrum.instrument = parts[parts.size() - 2];
  spectrum.family = FamilyOf(spectrum.instrument);
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (i > 0) spectrum.title += ' ';
    spectrum.title += parts[i];
  }
  spectrum.values = ReadValues(lines, name);
  return spectrum;
}

std::vector<double> ReadUsgsWavelengths(const std::string& bytes, const std::string& name) {
  return ReadValues(Lines(bytes), name);
}

LibrarySpectrum ToLibrarySpectrum(const UsgsSpectrum& spectrum) {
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
  out.usgsLibrary = spectrum.library;
  out.usgsFamily = spectrum.family;
  out.usgsHeader = spectrum.header;
  return out;
}

std::string UsgsWavelengthFiles::PathOf(const std::string& library, const std::string& family) {
  const std::string key = library + "_Wavelengths_" + family + "_";
  if (const auto it = paths_.find(key); it != paths_.end()) return it->second;
  if (!listed_) {
    files_ = root_.Files();
    listed_ = true;
  }
  std::vector<std::string> found;
  for (const std::string& file : files_) {
    const std::size_t slash = file.rfind('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (name.rfind(key, 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".txt") == 0) {
      found.push_back(file);
    }
  }
  if (found.empty()) {
    throw MakeDiskError("no wavelength file " + key + "*.txt under " + root_.Root());
  }
  if (found.size() > 1) {
    throw MakeDiskError("several wavelength files " + key + "*.txt under " + root_.Root() + ": " +
                        found[0] + ", " + found[1]);
  }
  paths_[key] = found.front();
  return found.front();
}

const std::vector<double>& UsgsWavelengthFiles::Wavelengths(const std::string& library,
                                                            const std::string& family) {
  const std::string key = library + "/" + family;
  if (const auto it = tables_.find(key); it != tables_.end()) return it->second;
  const std::string path = PathOf(library, family);
  return tables_[key] = ReadUsgsWavelengths(root_.Read(path), path);
}

}  // namespace litvis
