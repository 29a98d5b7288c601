/*
 * Turns an ENVI header and the binary file beside it into spectra. The header's text becomes a map
 * of fields, the fields become a checked layout, and the layout tells where each spectrum lies and
 * how its bytes are read. All of this, with the names, units, marks and file size, is settled
 * while the file object is constructed, so a later read only has to fetch one block, decode it,
 * and set marks and scale. The format class recognises a library by the first bytes of its header.
 * An optional counter is passed down through both steps and is left alone when null.
 */
#include "diskmaker/sources/envi_library.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>

#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "diskmaker/sources/text_lines.h"
#include "text/ascii.h"

namespace litvis {

namespace {

using sources::ParseNumber;
using sources::Trim;

// What a deleted channel becomes.
constexpr double kDeletedMark = -1.23e34;

// A header holds lists of 100,000 names at most.
constexpr std::uint64_t kLargestHeader = 64ull << 20;

// Fields are stored under lower-case keys, so the names asked for must be lower case too. `work`
// is borrowed: it must outlive the header and whatever holds the header.
struct EnviHeader {
  std::string path;
  std::map<std::string, std::string> values;  // lower-case key -> text (lists without braces)
  std::map<std::string, std::size_t> lineOf;
  EnviHeaderWork* work = nullptr;             // counts what parsing cost, when asked

  // A field the header lacks has no line to point at, so its message gives only the path and the
  // key.
  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    const auto it = lineOf.find(key);
    if (it == lineOf.end()) throw SourceError(path + ", field " + key + ": " + what);
    throw SourceError(path + " line " + std::to_string(it->second) + ", field " + key + ": " +
                      what);
  }
  // An absent field and an empty one look the same to callers. The static empty string gives the
  // returned reference something lasting to refer to.
  const std::string& Text(const std::string& key) const {
    static const std::string kNone;
    const auto it = values.find(key);
    return it == values.end() ? kNone : it->second;
  }
  // A blank field counts as missing. 2.5 is refused because its floor is 2, and a NaN because it
  // equals nothing, not even its own floor.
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
  // How many items the list holds, counted before any is taken apart, so
  // that a list of the wrong length costs one pass over its text.
  std::size_t ItemCount(const std::string& key) const {
    const std::string& text = Text(key);
    if (work != nullptr) work->bytesExamined += text.size();
    if (text.empty()) return 0;
    // Must agree with List on empty items: "a,b" has one comma and gives 2, and "a," also gives 2,
    // the second being empty.
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
  }
  std::vector<std::string> List(const std::string& key) const {
    std::vector<std::string> items;
    const std::string& text = Text(key);
    if (work != nullptr) work->bytesExamined += text.size();
    // ItemCount adds the text's size to the counter again, so one List counts its text twice and
    // one Numbers three times. The factor is constant, so the total still grows in step with the
    // text.
    items.reserve(ItemCount(key));
    std::size_t start = 0;
    // The `<=` lets the empty item after a trailing comma through: for "a," the second round
    // starts at 2, the size, and yields "". The next start is 3, which ends the loop.
    while (start <= text.size() && !text.empty()) {
      std::size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      items.emplace_back(Trim(std::string_view(text).substr(start, end - start)));
      start = end + 1;
    }
    if (work != nullptr) work->listItems += items.size();
    return items;
  }
  // A list of `count` numbers times `scale`.
  std::vector<double> Numbers(const std::string& key, long count, double scale) const {
    // `count` is the checked number of samples, at least 1, so the cast cannot turn a negative
    // number into a huge one.
    if (const std::size_t items = ItemCount(key); items != static_cast<std::size_t>(count)) {
      Fail(key, "holds " + std::to_string(items) + " values; samples says " +
                    std::to_string(count));
    }
    const std::vector<std::string> text = List(key);
    std::vector<double> numbers;
    numbers.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
      double v = 0;
      if (!ParseNumber(text[k], v))
        Fail(key, "value " + std::to_string(k + 1) + " is not a number");
      numbers.push_back(v * scale);
    }
    return numbers;
  }
};

// The dot must come after the last slash to count as an extension: "dir/lib.sli" gives
// "dir/lib.hdr", but "v1.2/lib" gives "v1.2/lib.hdr". A path that already ends in ".hdr" comes
// back unchanged, which Identify relies on.
std::string HeaderPathOf(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  const std::size_t slash = file.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return file.substr(0, dot) + ".hdr";
  return file + ".hdr";
}

std::string BaseName(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

EnviHeader ReadHeader(const LibraryFolder& library, const std::string& path,
                      EnviHeaderWork* work) {
  LibraryFile file = library.Open(path);
  // Checked before the first line is read, so an oversized file costs no parsing.
  if (file.Size() > kLargestHeader) {
    throw SourceError(path + ": " + std::to_string(file.Size() >> 20) +
                      " MiB, larger than an ENVI header needs (at most 64 MiB)");
  }
  sources::LineReader lines(file);
  EnviHeader header;
  header.path = path;
  header.work = work;
  auto examined = [&](std::size_t bytes) {
    if (work != nullptr) work->bytesExamined += bytes;
  };
  std::string_view line;
  // The whole trimmed line must match here, while Identify compares only the first four bytes.
  if (!lines.Next(line) || Trim(line) != "ENVI")
    throw SourceError(path + " line 1: not an ENVI header (it must begin with ENVI)");
  while (lines.Next(line)) {
    examined(line.size());
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      throw SourceError(path + " line " + std::to_string(lines.Number()) + ": no '=' in the line");
    const std::string key = AsciiLower(Trim(line.substr(0, eq)));
    // The value gets a string of its own because `line` is reassigned while a list's further lines
    // are read.
    std::string value(Trim(line.substr(eq + 1)));
    // Kept now because the reader's line number moves on through a long list, and messages should
    // point to where the field starts.
    const std::size_t first = lines.Number();
    if (!value.empty() && value.front() == '{') {
      // Only the line just added can close the list: each byte is looked
      // at once, however long the list.
      bool closed = value.find('}') != std::string::npos;
      while (!closed) {
        if (!lines.Next(line))
          throw SourceError(path + " line " + std::to_string(first) + ", field " + key +
                            ": the list is never closed with '}'");
        examined(line.size());
        line = Trim(line);
        closed = line.find('}') != std::string_view::npos;
        // The space keeps the last word of one line from running into the first word of the next.
        value += ' ';
        value.append(line);
      }
      // A closing brace is certain to be found here. It is cut before the opening one, since
      // removing the first character would shift `close`. "{a, b} x" becomes "a, b": text after
      // the last brace is dropped.
      const std::size_t close = value.rfind('}');
      value.erase(close);
      value.erase(0, 1);
    }
    // A field given twice keeps its last value, and its line number is replaced along with it.
    header.values[key] = std::move(value);
    header.lineOf[key] = first;
  }
  return header;
}

// The shape of the binary file. Width takes any type but 4 as eight bytes wide, so it holds only
// once LayoutOf has refused everything except 4 and 5.
struct Layout {
  long samples = 0;
  long lines = 0;
  long offset = 0;
  int dataType = 0;
  bool bigEndian = false;
  std::size_t Width() const { return dataType == 4 ? 4 : 8; }
  // Widened before the multiplication: 2,151 float32 channels give 8,604 bytes.
  std::uint64_t SpectrumBytes() const { return static_cast<std::uint64_t>(samples) * Width(); }
};

Layout LayoutOf(const EnviHeader& header) {
  Layout layout;
  // A header without a file type is accepted; one that gives a type must contain "spectral
  // library" in any letter case.
  if (const std::string type = AsciiLower(header.Text("file type"));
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
  // These limits also bound the size sum in EnviFile: 100,000 x 100,000 x 8 bytes is 8e10, far
  // inside 64 bits even with the largest header offset added.
  if (layout.samples < 1 || layout.samples > 100000) header.Fail("samples", "is not 1 to 100000");
  if (layout.lines < 1 || layout.lines > 100000) header.Fail("lines", "is not 1 to 100000");
  return layout;
}

// Bytes are reversed only when the file's order differs from the machine's: big-endian 3F 80 00 00
// becomes 00 00 80 3F on a little-endian machine, which is 1.0. Copying with memcpy means `at`
// needs no particular alignment.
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

// One open library. Indexes are zero-based inside, while selectors, messages and origins count
// from 1.
class EnviFile : public SpectrumFile {
 public:
  EnviFile(const LibraryFolder& library, const std::string& path, EnviHeaderWork* work)
      : path_(path), header_(ReadHeader(library, HeaderPathOf(path), work)),
        layout_(LayoutOf(header_)), data_(library.Open(path)), work_(work) {
    names_ = header_.List("spectra names");
    // Each name once, with the last spectrum that has it (which '#NAME'
    // selects) and how many have it (a name two share is no name).
    byName_.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      // A new entry starts with a count of 0. For the names a, b, a the entry for "a" ends with
      // last 2 and count 2.
      Named& named = byName_[names_[i]];
      named.last = i;
      ++named.count;
    }
    const std::string units = AsciiLower(header_.Text("wavelength units"));
    // Wavelengths are kept in micrometers, so 2500 nm becomes 2.5. A header without units is taken
    // to be in micrometers already.
    double scale = 1.0;
    if (units.find("nanomet") != std::string::npos || units == "nm") {
      scale = 0.001;
    } else if (!units.empty() && units.find("micromet") == std::string::npos && units != "um" &&
               units.find("micron") == std::string::npos) {
      header_.Fail("wavelength units", "are neither micrometers nor nanometers");
    }
    if (const std::string text(Trim(header_.Text("reflectance scale factor"))); !text.empty()) {
      // Written as a negated comparison so that a NaN is refused as well as zero and negative
      // numbers.
      if (!ParseNumber(text, reflectanceScale_) || !(reflectanceScale_ > 0))
        header_.Fail("reflectance scale factor", "is not a positive number");
    }
    // The value the header says marks a channel without a reading.
    if (const std::string text(Trim(header_.Text("data ignore value"))); !text.empty()) {
      // NaN needs a flag of its own because it compares unequal to everything, so Read has to test
      // for it with isnan.
      if (AsciiLower(text) == "nan") {
        ignoreNaN_ = true;
      } else if (ParseNumber(text, ignoreValue_)) {
        ignoreGiven_ = true;
      } else {
        header_.Fail("data ignore value", "is neither a number nor NaN");
      }
    }
    // This makes the wavelength list mandatory: an absent one counts 0 items, which cannot match a
    // sample count of at least 1. The fwhm list below may be absent and uses the same scale.
    wavelengths_ = header_.Numbers("wavelength", layout_.samples, scale);
    if (!Trim(header_.Text("fwhm")).empty())
      fwhm_ = header_.Numbers("fwhm", layout_.samples, scale);
    // The sizes agree before a byte of data is read.
    const std::uint64_t needed = static_cast<std::uint64_t>(layout_.offset) +
                                 layout_.SpectrumBytes() * static_cast<std::uint64_t>(layout_.lines);
    // The match must be exact, so surplus bytes are refused like missing ones. Ten spectra of
    // 2,151 float32 channels at offset 0 need 86,040 bytes.
    if (data_.Size() != needed) {
      throw SourceError(path + ": holds " + std::to_string(data_.Size()) +
                        " bytes; its header says " + std::to_string(needed) + " (offset " +
                        std::to_string(layout_.offset) + ", " + std::to_string(layout_.lines) +
                        " spectra of " + std::to_string(layout_.samples) + " channels, " +
                        std::to_string(layout_.Width()) + " bytes each)");
    }
    data_.RefuseIfHuge();
  }

  std::size_t Count() const override { return static_cast<std::size_t>(layout_.lines); }

  std::size_t Select(std::string_view selector) const override {
    double number = 0;
    // A whole number is taken as a position before any name is tried, so "3" gives index 2 even if
    // some spectrum is named "3". The range is checked before the cast, and "2.5" goes on to the
    // name lookup.
    if (ParseNumber(selector, number) && number == std::floor(number)) {
      if (number < 1 || number > static_cast<double>(layout_.lines)) {
        throw SourceError(path_ + "#" + std::string(selector) +
                          ": the library holds spectra 1 to " + std::to_string(layout_.lines));
      }
      return static_cast<std::size_t>(number) - 1;
    }
    const auto it = Lookup(selector);
    if (it == byName_.end())
      header_.Fail("spectra names", "no spectrum named '" + std::string(selector) + "'");
    return it->second.last;
  }

  std::string NameOf(std::size_t index) const override {
    if (index >= names_.size() || names_[index].empty()) return std::to_string(index + 1);
    // The lookup cannot miss, because byName_ was filled from these same names. For a, b, a the
    // results are "1", "b" and "3".
    return Lookup(names_[index])->second.count > 1 ? std::to_string(index + 1) : names_[index];
  }

  LibrarySpectrum Read(std::size_t index) override {
    LibrarySpectrum spectrum;
    spectrum.format = "ENVI";
    spectrum.wavelengths = wavelengths_;
    spectrum.fwhm = fwhm_;
    spectrum.name = index < names_.size() ? names_[index] : "spectrum " + std::to_string(index + 1);
    const std::size_t width = layout_.Width();
    // The buffer is a member reused from one call to the next, so two reads of the same object
    // must not overlap.
    bytes_.resize(static_cast<std::size_t>(layout_.SpectrumBytes()));
    data_.ReadAt(static_cast<std::uint64_t>(layout_.offset) +
                     layout_.SpectrumBytes() * static_cast<std::uint64_t>(index),
                 bytes_.data(), bytes_.size());
    const auto* base = reinterpret_cast<const unsigned char*>(bytes_.data());
    spectrum.values.reserve(static_cast<std::size_t>(layout_.samples));
    for (long k = 0; k < layout_.samples; ++k) {
      const double v = Decode(base + static_cast<std::size_t>(k) * width, layout_);
      // Marks are tested on the stored number, before scaling: -9999 divided by 10000 would pass
      // for a reading of -0.9999. The test also has to precede the finite check, which would
      // otherwise reject a NaN that is a declared mark.
      if ((ignoreNaN_ && std::isnan(v)) || (ignoreGiven_ && v == ignoreValue_)) {
        spectrum.values.push_back(kDeletedMark);
        continue;
      }
      if (!std::isfinite(v)) {
        throw SourceError(path_ + "#" + std::to_string(index + 1) + " (" + spectrum.name +
                          "): channel " + std::to_string(k + 1) + " holds " +
                          (std::isnan(v) ? "NaN" : "an infinity") +
                          ", not a reflectance" +
                          (ignoreNaN_ || ignoreGiven_ ? ""
                                                      : " (the header names no data ignore value)"));
      }
      // With a scale factor of 10000 a stored 2500 becomes 0.25. Numbers below kDeletedBelow go
      // through undivided, as -1.23e34 would otherwise become -1.23e30.
      spectrum.values.push_back(v < kDeletedBelow ? v : v / reflectanceScale_);
    }
    spectrum.sampleNumber = spectrum.name;
    spectrum.description = spectrum.name;
    spectrum.origin = "ENVI " + BaseName(path_) + " #" + std::to_string(index + 1);
    // Only a name the header gives goes into the record; the made-up "spectrum 4" kind does not.
    if (index < names_.size()) {
      SetRecordField(spectrum.record, "sample_id", sources::SourceText(names_[index]));
      SetRecordField(spectrum.record, "sample_name", sources::SourceText(names_[index]));
    }
    return spectrum;
  }

 private:
  // Members are initialised in the order declared here: the layout is computed from the header, so
  // header_ must stay above layout_. With data_ after both, a bad header is reported before the
  // data file is opened.
  std::string path_;
  EnviHeader header_;
  Layout layout_;
  LibraryFile data_;
  struct Named {
    std::size_t last = 0;
    std::size_t count = 0;
  };
  // Can count although it is const, since the counter lives outside the object.
  std::unordered_map<std::string, Named>::const_iterator Lookup(std::string_view name) const {
    if (work_ != nullptr) ++work_->nameLookups;
    return byName_.find(std::string(name));
  }

  EnviHeaderWork* work_ = nullptr;
  std::vector<std::string> names_;
  std::unordered_map<std::string, Named> byName_;
  std::vector<double> wavelengths_;
  std::vector<double> fwhm_;
  double reflectanceScale_ = 1.0;
  bool ignoreNaN_ = false;
  // A separate flag, because 0 is itself a value a header may name as the mark.
  bool ignoreGiven_ = false;
  double ignoreValue_ = 0;
  std::string bytes_;
};

class EnviFormat : public SpectrumFormat {
 public:
  explicit EnviFormat(const FormatContext& context) : context_(context) {}
  const char* Name() const override { return "ENVI"; }
  int Identify(const FileProbe& probe) const override {
    // Headers are claimed as parts first, so one listed beside its library is not taken for a
    // library.
    if (probe.HasExtension(".hdr")) return fit::kPartOfAnother;
    const std::string header = HeaderPathOf(probe.path);
    if (header == probe.path) return fit::kNone;
    // A missing header gives no value and one shorter than four bytes gives a shorter string; both
    // end as no match.
    const std::optional<std::string> head = probe.library.Head(header, 4);
    return head && *head == "ENVI" ? fit::kCompanionFile : fit::kNone;
  }
  std::string PartName() const override { return "ENVI header"; }
  std::string PartsName() const override { return "ENVI headers"; }
  std::string PartOf(const FileProbe&) const override {
    return "an ENVI header; name the library file beside it";
  }
  std::unique_ptr<SpectrumFile> Open(const FileProbe& probe) override {
    return std::make_unique<EnviFile>(context_.library, probe.path, nullptr);
  }

 private:
  // Held by reference, so the context must outlive the format.
  const FormatContext& context_;
};

}  // namespace

std::unique_ptr<SpectrumFile> OpenEnviLibrary(const LibraryFolder& library,
                                              const std::string& path, EnviHeaderWork* work) {
  return std::make_unique<EnviFile>(library, path, work);
}

std::unique_ptr<SpectrumFormat> MakeEnviFormat(const FormatContext& context) {
  return std::make_unique<EnviFormat>(context);
}

}  // namespace litvis
