#include "diskmaker/sources/litvis_disk_files.h"

#include <charconv>

#include "diskmaker/make_disk_error.h"
#include "diskmaker/sources/text_lines.h"

namespace litvis {

namespace {

using sources::FailAt;
using sources::Lower;
using sources::Trim;

// Reads `count` comma-separated numbers from line `line` on.
template <typename T>
std::vector<T> Numbers(const std::vector<std::string>& lines, std::size_t& line, int count,
                       const std::string& name) {
  std::vector<T> out;
  while (static_cast<int>(out.size()) < count) {
    if (line >= lines.size())
      FailAt(
          name, lines.size(),
          "ends after " + std::to_string(out.size()) + " of " + std::to_string(count) + " values");
    const std::string_view text = Trim(lines[line]);
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(',', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view item = Trim(text.substr(start, end - start));
      if (!item.empty() && item.front() == '+') item.remove_prefix(1);
      T v{};
      const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
      if (item.empty() || ec != std::errc() || ptr != item.data() + item.size())
        FailAt(name, line + 1, "not a number");
      out.push_back(v);
      start = end + 1;
    }
    ++line;
  }
  if (static_cast<int>(out.size()) != count)
    FailAt(name, line, "holds more values than the " + std::to_string(count) + " expected");
  return out;
}

std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace

bool LooksLikeLitvisSpectrum(const std::string& bytes) {
  const std::vector<std::string> lines = sources::Lines(bytes.substr(0, 4096));
  if (lines.size() < 3) return false;
  const std::string second = Lower(Trim(lines[1]));
  return second.size() > 4 && second.size() <= 12 &&
         second.compare(second.size() - 4, 4, ".wvl") == 0 &&
         second.find('/') == std::string::npos && second.find('\\') == std::string::npos;
}

LibrarySpectrum ReadLitvisSpectrum(const LibraryFolder& library, const std::string& file,
                                   const std::string& bytes) {
  const std::vector<std::string> lines = sources::Lines(bytes);
  std::size_t line = 2;
  const std::vector<float> percent = Numbers<float>(lines, line, kTablePoints, file);
  if (line >= lines.size()) FailAt(file, lines.size(), "no trailer line with label and comment");
  const std::string& trailer = lines[line];

  // The wavelength file beside it, found as the disk finds names.
  const std::string tableName(Trim(lines[1]));
  const std::string folder = FolderOf(file);
  std::string tablePath;
  for (const std::string& candidate : library.Files()) {
    if (FolderOf(candidate) == folder &&
        Lower(candidate.substr(folder.size())) == Lower(tableName)) {
      tablePath = candidate;
    }
  }
  if (tablePath.empty()) FailAt(file, 2, "the wavelength file " + tableName + " is not beside it");
  const std::vector<std::string> tableLines = sources::Lines(library.Read(tablePath));
  std::size_t tableLine = 1;
  const std::vector<std::int32_t> units =
      Numbers<std::int32_t>(tableLines, tableLine, kTablePoints, tablePath);
  const std::vector<std::int16_t> bounds =
      Numbers<std::int16_t>(tableLines, tableLine, 8, tablePath);

  LibrarySpectrum spectrum;
  spectrum.format = "litvis";
  DiskWavelengthTable table;
  table.fileName = Lower(tableName);
  table.header = tableLines.empty() ? std::string() : tableLines[0];
  for (int k = 1; k <= kTablePoints; ++k) {
    table.units[static_cast<std::size_t>(k)] = units[static_cast<std::size_t>(k - 1)];
    spectrum.diskPercent[static_cast<std::size_t>(k)] = percent[static_cast<std::size_t>(k - 1)];
    spectrum.wavelengths.push_back(units[static_cast<std::size_t>(k - 1)] / 10000.0);
    spectrum.values.push_back(percent[static_cast<std::size_t>(k - 1)] / 100.0);
  }
  for (int j = 1; j <= 8; ++j)
    table.bounds[static_cast<std::size_t>(j)] = bounds[static_cast<std::size_t>(j - 1)];
  spectrum.diskTable = table;
  spectrum.origin = lines[0];
  spectrum.label = trailer.substr(0, std::min<std::size_t>(trailer.size(), kLabelWidthOnDisk));
  while (!spectrum.label.empty() && spectrum.label.back() == ' ') spectrum.label.pop_back();
  spectrum.comment = trailer.size() > kLabelWidthOnDisk ? trailer.substr(kLabelWidthOnDisk) : "";
  const std::size_t slash = file.rfind('/');
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  base = base.substr(0, base.rfind('.'));
  spectrum.name = base;
  spectrum.sampleNumber = base;
  spectrum.description = spectrum.comment.empty() ? base : spectrum.comment;
  return spectrum;
}

}  // namespace litvis
