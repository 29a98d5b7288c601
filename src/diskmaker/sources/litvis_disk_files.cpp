/*
 * Recognises a text file whose second line names a .wvl file, and reads the two together into one
 * spectrum. The factory at the end makes the format object; its Identify scores a probed file, its
 * Open returns an object holding the opened file, and that object's Read does the parsing. Reading
 * takes the spectrum file first, because its second line says which wavelength file to look for,
 * then the wavelength file. The result carries the numbers twice: scaled to micrometres and
 * fractions, and unscaled in a StoredSpectrum for writing back.
 */
#include "diskmaker/sources/litvis_disk_files.h"

#include <charconv>

#include "diskmaker/sources/source_error.h"
#include "diskmaker/sources/spectrum_formats.h"
#include "diskmaker/sources/text_lines.h"
#include "text/ascii.h"

namespace litvis {

namespace {

using sources::FailAt;
using sources::LineReader;
using sources::Trim;

// StoredSpectrum's arrays have 1152 places for these points because they are indexed from 1; place
// 0 stays unused.
constexpr int kTablePoints = 1151;
constexpr std::size_t kLabelWidth = 18;  // the trailer's label

// Reads `count` comma-separated numbers from the next lines on.
template <typename T>
std::vector<T> Numbers(LineReader& lines, int count) {
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(count));
  std::string_view text;
  // Whole lines are taken until `count` is reached, so the values may be wrapped at any width, but
  // the last one has to end its line.
  while (static_cast<int>(out.size()) < count) {
    if (!lines.Next(text))
      FailAt(lines.Name(), lines.Number(),
             "ends after " + std::to_string(out.size()) + " of " + std::to_string(count) +
                 " values");
    text = Trim(text);
    std::size_t start = 0;
    // `<=` lets an empty item at the end be seen: "1,2," has size 4, start reaches 4, and the
    // empty item is refused. An empty line is refused the same way.
    while (start <= text.size()) {
      std::size_t end = text.find(',', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view item = Trim(text.substr(start, end - start));
      // std::from_chars takes a leading '-' but no '+'.
      if (!item.empty() && item.front() == '+') item.remove_prefix(1);
      T v{};
      const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
      // The pointer check refuses text left after a number, as in "12x"; `ec` catches values too
      // large for T, such as 70000 for a 16-bit bound.
      if (item.empty() || ec != std::errc() || ptr != item.data() + item.size())
        FailAt(lines.Name(), lines.Number(), "not a number");
      out.push_back(v);
      start = end + 1;
    }
  }
  // Reached when the last line overshoots: 1150 values followed by a line of 10 make 1160, not
  // 1151.
  if (static_cast<int>(out.size()) != count)
    FailAt(lines.Name(), lines.Number(),
           "holds more values than the " + std::to_string(count) + " expected");
  return out;
}

// Keeps the final '/': "a/b.ref" gives "a/", and a name without a folder gives "".
std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// The first three lines of `head`, when it has three.
bool SecondLineNamesWavelengthFile(std::string_view head) {
  const std::size_t first = head.find('\n');
  if (first == std::string_view::npos) return false;
  const std::size_t second = head.find('\n', first + 1);
  // At least one byte has to follow the second line break, so a head that stops there is not
  // recognised.
  if (second == std::string_view::npos || second + 1 >= head.size()) return false;
  const std::string name = AsciiLower(Trim(head.substr(first + 1, second - first - 1)));
  // Five to twelve bytes means one to eight before ".wvl". A separator is refused because the name
  // is looked up only in the spectrum file's own folder.
  return name.size() > 4 && name.size() <= 12 && EndsWithIgnoringAsciiCase(name, ".wvl") &&
         name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

LibrarySpectrum ReadLitvisSpectrum(const LibraryFolder& library, LibraryFile& file) {
  const std::string& path = file.Name();
  // The opened file is kept between calls, so every read has to start again from the first line.
  file.Rewind();
  LineReader lines(file);
  std::string_view line;
  lines.Next(line);
  // Copied because `line` is reused for the lines that follow.
  const std::string headerLine(line);
  if (!lines.Next(line)) FailAt(path, lines.Number(), "no wavelength file named");
  const std::string tableName(Trim(line));
  const std::vector<float> percent = Numbers<float>(lines, kTablePoints);
  if (!lines.Next(line)) FailAt(path, lines.Number(), "no trailer line with label and comment");
  const std::string trailer(line);

  // The wavelength file beside it, found as the disk finds names.
  const std::string folder = FolderOf(path);
  std::string tablePath;
  // Drops the final '/' for the folder listing; the test for an empty folder keeps size() - 1 from
  // wrapping round.
  const std::string_view folderName =
      std::string_view(folder).substr(0, folder.empty() ? 0 : folder.size() - 1);
  for (const std::string& candidate : library.FilesIn(folderName)) {
    const std::size_t slash = candidate.rfind('/');
    const std::string_view name =
        std::string_view(candidate).substr(slash == std::string::npos ? 0 : slash + 1);
    if (EqualsIgnoringAsciiCase(name, tableName)) {
      tablePath = candidate;
    }
  }
  if (tablePath.empty()) FailAt(path, 2, "the wavelength file " + tableName + " is not beside it");
  LibraryFile tableFile = library.Open(tablePath);
  tableFile.RefuseIfHuge();
  LineReader tableLines(tableFile);
  std::string_view tableHeader;
  tableLines.Next(tableHeader);
  auto stored = std::make_shared<StoredSpectrum>();
  stored->tableHeader = std::string(tableHeader);
  const std::vector<std::int32_t> units = Numbers<std::int32_t>(tableLines, kTablePoints);
  // The eight bounds start on a line of their own, since the call before has used up its last line
  // whole.
  const std::vector<std::int16_t> bounds = Numbers<std::int16_t>(tableLines, 8);

  LibrarySpectrum spectrum;
  spectrum.format = "litvis";
  stored->tableName = AsciiLower(tableName);
  stored->header = headerLine;
  // Shifts from the vectors' 0-based places to points 1 to 1151. A unit of 25000 becomes 2.5
  // micrometres and a percent of 45 becomes 0.45, while `stored` keeps both unscaled.
  for (int k = 1; k <= kTablePoints; ++k) {
    stored->units[static_cast<std::size_t>(k)] = units[static_cast<std::size_t>(k - 1)];
    stored->percent[static_cast<std::size_t>(k)] = percent[static_cast<std::size_t>(k - 1)];
    spectrum.wavelengths.push_back(units[static_cast<std::size_t>(k - 1)] / 10000.0);
    spectrum.values.push_back(percent[static_cast<std::size_t>(k - 1)] / 100.0);
  }
  for (int j = 1; j <= 8; ++j)
    stored->bounds[static_cast<std::size_t>(j)] = bounds[static_cast<std::size_t>(j - 1)];
  spectrum.plan = ChannelPlan::kAsStored;
  // `stored` is null after this move, so all its members have to be filled above.
  spectrum.stored = std::move(stored);
  spectrum.origin = headerLine;
  // The trailer is split by byte position: the first 18 bytes are the label, its padding blanks
  // removed below, and the rest is the comment, empty when the trailer is no longer than that.
  spectrum.label = trailer.substr(0, std::min<std::size_t>(trailer.size(), kLabelWidth));
  while (!spectrum.label.empty() && spectrum.label.back() == ' ') spectrum.label.pop_back();
  spectrum.comment = trailer.size() > kLabelWidth ? trailer.substr(kLabelWidth) : "";
  const std::size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // "AB12.ref" gives "AB12"; a name without a dot stays whole, as rfind then returns npos.
  base = base.substr(0, base.rfind('.'));
  spectrum.name = base;
  spectrum.sampleNumber = base;
  spectrum.description = spectrum.comment.empty() ? base : spectrum.comment;
  // The file is named by its measurement ID; its texts are Shift-JIS, and
  // the records that describe it are the control disk's.
  SetRecordField(spectrum.record, "lab_measurement_id", sources::SourceText(base));
  return spectrum;
}

// One opened spectrum file. It holds a single spectrum, so Read ignores the index; the library is
// only referred to and has to outlive this object.
class LitvisFile : public SpectrumFile {
 public:
  LitvisFile(const LibraryFolder& library, LibraryFile file)
      : library_(library), file_(std::move(file)) {}
  LibrarySpectrum Read(std::size_t) override { return ReadLitvisSpectrum(library_, file_); }

 private:
  const LibraryFolder& library_;
  LibraryFile file_;
};

class LitvisFormat : public SpectrumFormat {
 public:
  explicit LitvisFormat(const FormatContext& context) : context_(context) {}
  const char* Name() const override { return "litvis"; }
  int Identify(const FileProbe& probe) const override {
    // Decided by the extension before the content is looked at, so a wavelength file is reported
    // as a part and not as a spectrum.
    if (probe.HasExtension(".wvl")) return fit::kPartOfAnother;
    if (!SecondLineNamesWavelengthFile(probe.head)) return fit::kNone;
    // A table whose header happens to name a .wvl file is settled by the
    // extension.
    return probe.HasExtension(".ref") ? fit::kContent + 10 : fit::kContent - 10;
  }
  std::string PartName() const override { return "litvis wavelength file"; }
  std::string PartsName() const override { return "litvis wavelength files"; }
  std::string PartOf(const FileProbe&) const override {
    return "a litvis wavelength file; name a spectrum file (.ref) that uses it";
  }
  std::unique_ptr<SpectrumFile> Open(const FileProbe& probe) override {
    // Opened and checked for size here, before any read; the wavelength file gets the same check
    // when Read opens it.
    LibraryFile file = context_.library.Open(probe.path);
    file.RefuseIfHuge();
    return std::make_unique<LitvisFile>(context_.library, std::move(file));
  }

 private:
  // Held by reference, so the context has to outlive the format.
  const FormatContext& context_;
};

}  // namespace

std::unique_ptr<SpectrumFormat> MakeLitvisDiskFormat(const FormatContext& context) {
  return std::make_unique<LitvisFormat>(context);
}

}  // namespace litvis
