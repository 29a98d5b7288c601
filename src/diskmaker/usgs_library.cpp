/*
 * Reads USGS spectra and wavelength files straight from paths on disk and reports trouble as
 * MakeDiskError. A file is loaded whole, cut into lines, and its first line is set apart as the
 * header; ReadValues turns the rest into numbers. UsgsWavelengthFiles searches the tree under its
 * root for the wavelength file of a library and family, and keeps both the path and the parsed
 * values, so repeated requests cost no further search or parsing.
 */
#include "diskmaker/usgs_library.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "diskmaker/make_disk_error.h"

namespace litvis {

namespace {

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MakeDiskError("cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Cuts at newlines and drops one carriage return before each, so files with CRLF endings read
// alike.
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
  // A last line without a newline still counts, but text ending in a newline gives no extra empty
  // line.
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
std::vector<double> ReadValues(const std::vector<std::string>& lines,
                               const std::filesystem::path& path) {
  std::vector<double> values;
  // Steps back over empty lines at the end but not past the header at index 0. An empty line
  // between values stays in and fails below as not a number, so values cannot slip against their
  // channels.
  std::size_t last = lines.size();
  while (last > 1 && Trim(lines[last - 1]).empty()) --last;
  for (std::size_t i = 1; i < last; ++i) {
    std::string_view text = Trim(lines[i]);
    // std::from_chars takes no leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      throw MakeDiskError(path.filename().string() + " line " + std::to_string(i + 1) + ": '" +
                          std::string(text) + "' is not a number");
    }
    values.push_back(v);
  }
  return values;
}

// Cuts the trailing lower-case letters and folds the ASD variants together: "ASDNGb" becomes
// "ASDNG" and then "ASD". The result is the part of the wavelength file's name that PathOf looks
// for.
std::string FamilyOf(const std::string& instrument) {
  std::string code = instrument;
  while (!code.empty() && code.back() >= 'a' && code.back() <= 'z') code.pop_back();
  if (code == "BECK") return "BECK";
  if (code == "ASDFR" || code == "ASDNG" || code == "ASDHR") return "ASD";
  return code;
}

}  // namespace

UsgsSpectrum ReadUsgsSpectrum(const std::filesystem::path& path) {
  const std::vector<std::string> lines = Lines(ReadWhole(path));
  if (lines.empty()) throw MakeDiskError(path.filename().string() + " is empty");
  UsgsSpectrum spectrum;
  spectrum.header = std::string(Trim(lines[0]));
  // "splib07a Record=5976: Kaolinite CM9    BECKb AREF"
  const std::string& h = spectrum.header;
  const std::size_t recordAt = h.find(" Record=");
  // Looks only after the record mark, so an earlier colon does no harm.
  const std::size_t colon = h.find(':', recordAt == std::string::npos ? 0 : recordAt);
  if (recordAt == std::string::npos || colon == std::string::npos) {
    throw MakeDiskError(path.filename().string() +
                        ": the header is not a spectral library header: " + h);
  }
  spectrum.library = h.substr(0, recordAt);
  const std::string number = h.substr(recordAt + 8, colon - (recordAt + 8));
  const auto [end, ec] =
      std::from_chars(number.data(), number.data() + number.size(), spectrum.record);
  // The digits must fill the whole stretch between " Record=" and the colon; "59x6" is refused,
  // not read as 59.
  if (ec != std::errc() || end != number.data() + number.size()) {
    throw MakeDiskError(path.filename().string() + ": no record number in the header: " + h);
  }
  std::istringstream words(h.substr(colon + 1));
  std::vector<std::string> parts;
  for (std::string w; words >> w;) parts.push_back(w);
  if (parts.size() < 3)
    throw MakeDiskError(path.filename().string() + ": no instrument in the header: " + h);
  // Counted from the end, since the title's length varies: the last word is the measurement, the
  // one before it the instrument, and the rest the title.
  spectrum.measurement = parts.back();
  spectrum.instrument = parts[parts.size() - 2];
  spectrum.family = FamilyOf(spectrum.instrument);
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (i > 0) spectrum.title += ' ';
    spectrum.title += parts[i];
  }
  spectrum.values = ReadValues(lines, path);
  return spectrum;
}

std::vector<double> ReadUsgsWavelengths(const std::filesystem::path& path) {
  return ReadValues(Lines(ReadWhole(path)), path);
}

std::filesystem::path UsgsWavelengthFiles::PathOf(const std::string& library,
                                                  const std::string& family) {
  const std::string key = library + "_Wavelengths_" + family + "_";
  if (const auto it = paths_.find(key); it != paths_.end()) return it->second;
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // The error code form ends the walk on a directory error instead of throwing, and the matches
  // found up to then decide the outcome.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file() && name.rfind(key, 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".txt") == 0) {
      found.push_back(it->path());
    }
  }
  if (found.empty()) {
    throw MakeDiskError("no wavelength file " + key + "*.txt under " + root_.string());
  }
  // Two matches are an error, as taking either could give the values the wrong wavelengths.
  if (found.size() > 1) {
    throw MakeDiskError("several wavelength files " + key + "*.txt under " + root_.string() + ": " +
                        found[0].string() + ", " + found[1].string());
  }
  // Stored only after exactly one match, so a failed search is made again on the next call.
  paths_[key] = found.front();
  return found.front();
}

const std::vector<double>& UsgsWavelengthFiles::Wavelengths(const std::string& library,
                                                            const std::string& family) {
  const std::string key = library + "/" + family;
  if (const auto it = tables_.find(key); it != tables_.end()) return it->second;
  // The right side runs before the entry is made, so a failed read leaves no empty table in the
  // cache. References handed out stay valid as std::map grows.
  return tables_[key] = ReadUsgsWavelengths(PathOf(library, family));
}

}  // namespace litvis
