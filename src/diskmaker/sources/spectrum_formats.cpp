#include "diskmaker/sources/spectrum_formats.h"

#include <sys/stat.h>

#include <filesystem>

#include "diskmaker/sources/source_error.h"
#include "text/ascii.h"

namespace litvis {

// Each format's file gives its factory.
std::unique_ptr<SpectrumFormat> MakeUsgsFormat(const FormatContext& context);
std::unique_ptr<SpectrumFormat> MakeEcostressFormat(const FormatContext& context);
std::unique_ptr<SpectrumFormat> MakeTwoColumnTableFormat(const FormatContext& context);
std::unique_ptr<SpectrumFormat> MakeLitvisDiskFormat(const FormatContext& context);
std::unique_ptr<SpectrumFormat> MakeEnviFormat(const FormatContext& context);

// The order matters: on equal scores the earlier entry wins.
const std::vector<FormatFactory>& SpectrumFormats() {
  static const std::vector<FormatFactory> formats = {
      MakeUsgsFormat, MakeEcostressFormat, MakeTwoColumnTableFormat, MakeLitvisDiskFormat,
      MakeEnviFormat,
  };
  return formats;
}

bool FileProbe::HasExtension(std::string_view extension) const {
  return path.size() > extension.size() && EndsWithIgnoringAsciiCase(path, extension);
}

std::size_t SpectrumFile::Select(std::string_view) const { return kNoSelection; }

// The formats are given a reference to context_, so it must be declared, and thus built, before
// formats_. Copying a reader would leave the copied formats tied to the wrong context.
SpectrumReader::SpectrumReader(const LibraryFolder& library, const TableUnits& units,
                               bool wholeFolder)
    : context_{library, units, wholeFolder} {
  for (const FormatFactory make : SpectrumFormats()) formats_.push_back(make(context_));
}

SpectrumReader::~SpectrumReader() = default;

// The probe refers to this reader's units, so it must not outlive the reader.
FileProbe SpectrumReader::Probe(const std::string& path, std::string head) const {
  return FileProbe{path, std::move(head), context_.library, context_.units};
}

SpectrumFormat* SpectrumReader::Best(const FileProbe& probe, int& score) const {
  SpectrumFormat* best = nullptr;
  score = fit::kNone;
  for (const auto& format : formats_) {
    const int fit = format->Identify(probe);
    // Strictly greater, so a tie stays with the earlier format, and a score of kNone never selects
    // one: the result is then null.
    if (fit > score) {
      score = fit;
      best = format.get();
    }
  }
  return best;
}

SpectrumFile& SpectrumReader::OpenFile(const std::string& path) {
  if (open_ && path == openPath_) return *open_;
  open_.reset();
  openPath_.clear();
  // The plain message first when the file itself is missing or unreadable.
  context_.library.Open(path);
  const std::optional<std::string> head = context_.library.Head(path, kProbeBytes);
  if (!head) throw SourceError("cannot read " + path);
  const FileProbe probe = Probe(path, *head);
  int score = 0;
  SpectrumFormat* format = Best(probe, score);
  if (format == nullptr && EndsWithIgnoringAsciiCase(path, ".sli")) {
    // Said plainly, since a library sent or copied alone is a common slip.
    const std::string header = path.substr(0, path.size() - 4) + ".hdr";
    const std::size_t slash = header.rfind('/');
    throw SourceError(path + ": an ENVI spectral library is read with its header, and " +
                      header.substr(slash == std::string::npos ? 0 : slash + 1) +
                      " is not beside it");
  }
  if (format == nullptr) {
    throw SourceError(path +
                      ": not a spectrum this tool reads (USGS splib07, ECOSTRESS, ENVI spectral "
                      "library, CSV / TSV with a header row, litvis spectrum file)");
  }
  if (score >= fit::kPartOfAnother)
    throw SourceError(path + ": " + format->PartOf(probe) + ", not a spectrum");
  open_ = format->Open(probe);
  openPath_ = path;
  return *open_;
}

SpectrumReader::FileKind SpectrumReader::Classify(const std::string& file) {
  FileKind kind;
  const std::optional<std::string> head = context_.library.Head(file, kProbeBytes);
  if (!head) return kind;
  int score = 0;
  const SpectrumFormat* format = Best(Probe(file, *head), score);
  if (format == nullptr) return kind;
  if (score >= fit::kPartOfAnother) {
    kind.what = FileKind::kPartOfAnother;
    kind.part = format->PartName();
    kind.parts = format->PartsName();
  } else {
    kind.what = FileKind::kSpectra;
  }
  return kind;
}

// Unreadable files and those that are no spectrum give an empty list, but a file that is
// recognised and then fails to open still raises its error.
std::vector<std::string> SpectrumReader::SpectraInFile(const std::string& file) {
  const std::optional<std::string> head = context_.library.Head(file, kProbeBytes);
  if (!head) return {};
  int score = 0;
  if (Best(Probe(file, *head), score) == nullptr || score >= fit::kPartOfAnother) return {};
  SpectrumFile& opened = OpenFile(file);
  const std::size_t count = opened.Count();
  if (count == 1) return {file};
  std::vector<std::string> references;
  for (std::size_t i = 1; i <= count; ++i) references.push_back(file + "#" + std::to_string(i));
  return references;
}

namespace {

// The record as every reader leaves it: the reference first, then the
// reader's fields, and a mineral even where the source names none (the
// first word of the sample's name). The format is the spectrum's own.
void CompleteRecord(LibrarySpectrum& spectrum) {
  LibraryRecord record;
  SetRecordField(record, "reference", spectrum.reference);
  for (const auto& [key, value] : spectrum.record) {
    if (const std::optional<RecordKey> known = RecordKey::Find(key)) SetRecordField(record, *known, value);
  }
  if (!RecordHas(record, "mineral")) {
    const std::string_view name = RecordText(record, "sample_name");
    SetRecordField(record, "mineral", std::string(name.substr(0, name.find_first_of(" _"))));
  }
  spectrum.record = std::move(record);
}

// Where a reference selects one spectrum of a library file: at its last
// '#' after a name ending in an ENVI library's extension. Anywhere else a
// '#' is part of the name ("Topaz_Glen_Cove_#6_BECKb_AREF.txt").
std::size_t SelectorAt(const std::string& reference) {
  const std::size_t hash = reference.rfind('#');
  if (hash == std::string::npos) return hash;
  const std::string_view file(reference.data(), hash);
  return EndsWithIgnoringAsciiCase(file, ".sli") || EndsWithIgnoringAsciiCase(file, ".hdr")
             ? hash
             : std::string::npos;
}

}  // namespace

LibrarySpectrum SpectrumReader::Read(const std::string& reference) {
  // A file that is there under the whole name is that file.
  const std::size_t hash =
      context_.library.IsFile(reference) ? std::string::npos : SelectorAt(reference);
  LibrarySpectrum spectrum;
  if (hash != std::string::npos) {
    std::string file = reference.substr(0, hash);
    // A library named by its header is the data file beside it.
    if (EndsWithIgnoringAsciiCase(file, ".hdr")) file.replace(file.size() - 4, 4, ".sli");
    SpectrumFile& opened = OpenFile(file);
    const std::size_t index = opened.Select(reference.substr(hash + 1));
    if (index == SpectrumFile::kNoSelection)
      throw SourceError(reference + ": " + file + " holds one spectrum, so '#' selects nothing");
    spectrum = opened.Read(index);
  } else {
    SpectrumFile& opened = OpenFile(reference);
    if (opened.Count() != 1) {
      throw SourceError(reference + ": a library of " + std::to_string(opened.Count()) +
                        " spectra; name one as " + reference + "#NAME or #N");
    }
    spectrum = opened.Read(0);
  }
  spectrum.reference = reference;
  CompleteRecord(spectrum);
  return spectrum;
}

namespace {

// A message names `given`, the file as the caller knows it, first.
[[noreturn]] void Rethrow(const SourceError& error, const std::string& inside,
                          const std::string& given) {
  const std::string what = error.what();
  if (what.rfind(inside, 0) == 0) throw SourceError(given + what.substr(inside.size()));
  throw SourceError(given + ": " + what);
}

// Whether `folder` itself (not its subfolders) holds a file whose name
// begins with `prefix`.
bool HoldsFileStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty range, and so false,
  // instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Every spectrum of `inside`, a file of `library`, named from `shownAs`.
std::vector<LibrarySpectrum> SpectraOfFile(const LibraryFolder& library, const std::string& inside,
                                           const std::string& shownAs, const TableUnits& units) {
  SpectrumReader reader(library, units, false);
  SpectrumFile& file = reader.OpenFile(inside);
  std::vector<LibrarySpectrum> spectra;
  const std::size_t count = file.Count();
  for (std::size_t i = 0; i < count; ++i) {
    spectra.push_back(file.Read(i));
    spectra.back().reference = count == 1 ? shownAs : shownAs + "#" + file.NameOf(i);
    CompleteRecord(spectra.back());
  }
  return spectra;
}

}  // namespace

std::vector<LibrarySpectrum> ReadSpectraIn(const LibraryFolder& folder, const std::string& file,
                                           const TableUnits& units) {
  return SpectraOfFile(folder, file, file, units);
}

std::vector<LibrarySpectrum> ReadSpectraAt(const std::string& path, const TableUnits& units) {
  namespace fs = std::filesystem;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) throw SourceError(path + ": no such file");
  if (!S_ISREG(info.st_mode)) throw SourceError(path + ": not a plain file");
  const fs::path given(path);
  fs::path root = given.parent_path().empty() ? fs::path(".") : given.parent_path();
  std::string inside = given.filename().string();
  bool climbed = false;
  while (true) {
    try {
      const LibraryFolder library(root.string());
      return SpectraOfFile(library, inside, path, units);
    } catch (const CompanionMissing& error) {
      // A USGS spectrum's wavelength file lies in its library's folder, the
      // one above the chapter's; that folder is read only when it holds it.
      const fs::path above = fs::absolute(root).parent_path();
      if (climbed || !HoldsFileStartingWith(above, error.Wanted())) Rethrow(error, inside, path);
      inside = (fs::absolute(root).filename() / inside).string();
      root = above;
      climbed = true;
    } catch (const SourceError& error) {
      Rethrow(error, inside, path);
    }
  }
}

}  // namespace litvis
