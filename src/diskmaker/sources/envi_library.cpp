#include "diskmaker/sources/envi_library.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/text_lines.h"

namespace litvis {

namespace {

using sources::Lower;
using sources::ParseNumber;
using sources::Trim;

struct EnviHeader {
  std::string path;
  std::map<std::string, std::string> values;  // lower-case key -> text (lists without braces)
  std::map<std::string, std::size_t> lineOf;

  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    const auto it = lineOf.find(key);
    if (it == lineOf.end()) throw MakeDiskError(path + ", field " + key + ": " + what);
    throw MakeDiskError(path + " line " + std::to_string(it->second) + ", field " + key + ": " +
                        what);
  }
  std::string Text(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
  long Integer(const std::string& key, bool required, long fallback) const {
    const std::string text(Trim(Text(key)));
    if (text.empty()) {
      if (required) Fail(key, "is missing");
      return fallback;
    }
    double v = 0;
    // The range first: a cast of a value beyond it would be undefined.
    if (!ParseNumber(text, v) || v < 0 || v > 1e9 || v != std::floor(v))
      Fail(key, "is not a whole number from 0 to 1000000000");
    return static_cast<long>(v);
  }
  std::vector<std::string> List(const std::string& key) const {
    std::vector<std::string> items;
    const std::string text = Text(key);
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
      std::size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      items.emplace_back(Trim(std::string_view(text).substr(start, end - start)));
      start = end + 1;
    }
    return items;
  }
};

std::string HeaderPathOf(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  const std::size_t slash = file.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return file.substr(0, dot) + ".hdr";
  return file + ".hdr";
}

EnviHeader ParseHeader(const std::string& bytes, const std::string& path) {
  EnviHeader header;
  header.path = path;
  const std::vector<std::string> lines = sources::Lines(bytes);
  if (lines.empty() || Trim(lines[0]) != "ENVI")
    throw MakeDiskError(path + " line 1: not an ENVI header (it must begin with ENVI)");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty() || line.front() == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      throw MakeDiskError(path + " line " + std::to_string(i + 1) + ": no '=' in the line");
    const std::string key = Lower(Trim(line.substr(0, eq)));
    std::string value(Trim(line.substr(eq + 1)));
    const std::size_t first = i + 1;
    if (!value.empty() && value.front() == '{') {
      while (value.find('}') == std::string::npos) {
        if (++i >= lines.size())
          throw MakeDiskError(path + " line " + std::to_string(first) + ", field " + key +
                              ": the list is never closed with '}'");
        value += " " + std::string(Trim(lines[i]));
      }
      value = value.substr(1, value.rfind('}') - 1);
    }
    header.values[key] = value;
    header.lineOf[key] = first;
  }
  return header;
}

EnviHeader ReadHeader(const LibraryFolder& library, const std::string& file) {
  const std::string path = HeaderPathOf(file);
  return ParseHeader(library.Read(path), path);
}

struct Layout {
  long samples = 0;
  long lines = 0;
  long offset = 0;
  int dataType = 0;
  bool bigEndian = false;
};

Layout LayoutOf(const EnviHeader& header) {
  Layout layout;
  if (const std::string type = Lower(header.Text("file type"));
      !type.empty() && type.find("spectral library") == std::string::npos) {
    header.Fail("file type", "is not ENVI Spectral Library");
  }
  layout.samples = header.Integer("samples", true, 0);
  layout.lines = header.Integer("lines", true, 0);
  if (header.Integer("bands", false, 1) != 1) header.Fail("bands", "a spectral library has 1 band");
  layout.offset = header.Integer("header offset", false, 0);
  const long type = header.Integer("data type", true, 0);
  if (type != 4 && type != 5)
    header.Fail("data type",
                "data type " + std::to_string(type) + " is not 4 (float32) or 5 (float64)");
  layout.dataType = static_cast<int>(type);
  const long order = header.Integer("byte order", false, 0);
  if (order != 0 && order != 1) header.Fail("byte order", "is neither 0 nor 1");
  layout.bigEndian = order == 1;
  if (layout.samples < 1 || layout.samples > 100000) header.Fail("samples", "is not 1 to 100000");
  if (layout.lines < 1 || layout.lines > 100000) header.Fail("lines", "is not 1 to 100000");
  return layout;
}

double Decode(const unsigned char* at, const Layout& layout) {
  const bool swap = layout.bigEndian != (std::endian::native == std::endian::big);
  if (layout.dataType == 4) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = at[swap ? 3 - i : i];
    float v;
    std::memcpy(&v, b, 4);
    return v;
  }
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = at[swap ? 7 - i : i];
  double v;
  std::memcpy(&v, b, 8);
  return v;
}

}  // namespace

std::string EnviHeaderOf(const LibraryFolder& library, const std::string& file) {
  const std::string path = HeaderPathOf(file);
  if (path == file || !library.IsFile(path)) return {};
  const std::string bytes = library.Read(path);
  return bytes.rfind("ENVI", 0) == 0 ? path : std::string();
}

int EnviSpectrumCount(const LibraryFolder& library, const std::string& file) {
  return static_cast<int>(LayoutOf(ReadHeader(library, file)).lines);
}

LibrarySpectrum ReadEnviSpectrum(const LibraryFolder& library, const std::string& file,
                                 const std::string& selector) {
  const EnviHeader header = ReadHeader(library, file);
  const Layout layout = LayoutOf(header);

  const std::vector<std::string> names = header.List("spectra names");
  long index = -1;
  double number = 0;
  if (ParseNumber(selector, number) && number == std::floor(number)) {
    if (number < 1 || number > static_cast<double>(layout.lines)) {
      throw MakeDiskError(file + "#" + selector + ": the library holds spectra 1 to " +
                          std::to_string(layout.lines));
    }
    index = static_cast<long>(number) - 1;
  } else {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == selector) index = static_cast<long>(i);
    }
    if (index < 0) header.Fail("spectra names", "no spectrum named '" + selector + "'");
  }

  const std::vector<std::string> wavelengthText = header.List("wavelength");
  if (wavelengthText.size() != static_cast<std::size_t>(layout.samples)) {
    header.Fail("wavelength", "holds " + std::to_string(wavelengthText.size()) +
                                  " values; samples says " + std::to_string(layout.samples));
  }
  const std::string units = Lower(header.Text("wavelength units"));
  double scale = 1.0;
  if (units.find("nanomet") != std::string::npos || units == "nm") {
    scale = 0.001;
  } else if (!units.empty() && units.find("micromet") == std::string::npos && units != "um" &&
             units.find("micron") == std::string::npos) {
    header.Fail("wavelength units", "are neither micrometers nor nanometers");
  }
  double reflectanceScale = 1.0;
  if (const std::string text(Trim(header.Text("reflectance scale factor"))); !text.empty()) {
    if (!ParseNumber(text, reflectanceScale) || !(reflectanceScale > 0))
      header.Fail("reflectance scale factor", "is not a positive number");
  }

  LibrarySpectrum spectrum;
  spectrum.format = "ENVI";
  for (std::size_t k = 0; k < wavelengthText.size(); ++k) {
    double w = 0;
    if (!ParseNumber(wavelengthText[k], w))
      header.Fail("wavelength", "value " + std::to_string(k + 1) + " is not a number");
    spectrum.wavelengths.push_back(w * scale);
  }
  // Channel widths, in the wavelength unit, when the header states one for
  // every channel; the disk maker never needs them, so a list it cannot use
  // is passed over rather than refused.
  const std::vector<std::string> fwhmText = header.List("fwhm");
  if (fwhmText.size() == wavelengthText.size()) {
    for (const std::string& text : fwhmText) {
      double w = 0;
      if (!ParseNumber(text, w) || !(w > 0)) {
        spectrum.fwhm.clear();
        break;
      }
      spectrum.fwhm.push_back(w * scale);
    }
  }

  const std::string data = library.Read(file);
  const std::size_t width = layout.dataType == 4 ? 4 : 8;
  const std::size_t needed =
      static_cast<std::size_t>(layout.offset) +
      static_cast<std::size_t>(layout.samples) * static_cast<std::size_t>(layout.lines) * width;
  if (data.size() < needed) {
    throw MakeDiskError(file + ": holds " + std::to_string(data.size()) +
                        " bytes; its header says " + std::to_string(needed));
  }
  const auto* base =
      reinterpret_cast<const unsigned char*>(data.data()) + layout.offset +
      static_cast<std::size_t>(index) * static_cast<std::size_t>(layout.samples) * width;
  for (long k = 0; k < layout.samples; ++k) {
    const double v = Decode(base + static_cast<std::size_t>(k) * width, layout);
    spectrum.values.push_back(v < kDeletedBelow ? v : v / reflectanceScale);
  }
  spectrum.name = static_cast<std::size_t>(index) < names.size()
                      ? names[static_cast<std::size_t>(index)]
                      : "spectrum " + std::to_string(index + 1);
  spectrum.sampleNumber = spectrum.name;
  spectrum.description = spectrum.name;
  const std::size_t slash = file.rfind('/');
  spectrum.origin = "ENVI " + (slash == std::string::npos ? file : file.substr(slash + 1)) + " #" +
                    std::to_string(index + 1);
  return spectrum;
}

}  // namespace litvis
