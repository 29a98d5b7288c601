/*
 * Sorts the files under a folder into entries, files whose spectra could not be listed and files
 * passed over, then reads the entries on request. The constructor finds the root, drops files by
 * their path alone, and has the rest classified and listed by content, on several threads when
 * there are many. Results gather in one slot per file and are merged after the threads end, so the
 * lists keep the files' order whichever thread was faster. Read and ForEach share the one reader
 * built by the constructor.
 */
#include "diskmaker/sources/library_scan.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <thread>
#include <optional>

#include "diskmaker/sources/source_error.h"

namespace litvis {

namespace {

// A thread of the scan has at least this many files to look at, and there
// are no more threads than this (past that they wait on the same disk).
constexpr std::size_t kFilesPerThread = 128;
constexpr std::size_t kMostScanThreads = 8;

namespace fs = std::filesystem;

constexpr std::string_view kLibraryFolderPrefix = "ASCIIdata_splib07";
constexpr std::string_view kSensorCopyPrefix = "ASCIIdata_splib07b_rs";

// The error_code overload reports failure instead of throwing, so a missing or unreadable path
// counts as no folder.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Whether `folder/ASCIIdata` holds an ASCIIdata_splib07* folder.
bool HoldsLibrary(const fs::path& folder) {
  const fs::path ascii = folder / "ASCIIdata";
  if (!IsFolder(ascii)) return false;
  std::error_code error;
  for (fs::directory_iterator it(ascii, error), end; !error && it != end; it.increment(error)) {
    // rfind from position 0 is a starts-with test. It comes first, so only entries whose name fits
    // are checked for being a folder.
    if (it->path().filename().string().rfind(kLibraryFolderPrefix, 0) == 0 &&
        IsFolder(it->path()))
      return true;
  }
  return false;
}

// `path` relative to `base`, '/' between its parts; `path` lies in `base`.
std::string Inside(const fs::path& path, const fs::path& base) {
  // Works on the paths' text alone: /d/lib/ASCIIdata/x in /d/lib gives "ASCIIdata/x", and a path
  // equal to its base gives ".", which becomes "".
  std::string relative = path.lexically_relative(base).generic_string();
  return relative == "." ? std::string() : relative;
}

std::string FirstPart(const std::string& relative) { return relative.substr(0, relative.find('/')); }

// Why a file is passed over before its bytes are looked at, if it is.
std::optional<PassedOver> ByPlace(const std::string& file) {
  std::size_t start = 0;
  while (true) {
    // Only parts followed by '/' are tested, so a file's own name never excludes it. In
    // "ASCIIdata/ASCIIdata_splib07b_rsX/a.txt" the first part fails, start moves to 10 and the
    // second part matches.
    const std::size_t slash = file.find('/', start);
    if (slash == std::string::npos) return std::nullopt;
    const std::string_view part(file.data() + start, slash - start);
    if (part.rfind(kSensorCopyPrefix, 0) == 0) {
      return PassedOver{file, "sensor-convolved copies (ASCIIdata_splib07b_rs*)",
                        "sensor-convolved copy (ASCIIdata_splib07b_rs*)"};
    }
    if (part == "HTMLmetadata")
      return PassedOver{file, "sample pages (HTMLmetadata)", "sample page (HTMLmetadata)"};
    start = slash + 1;
  }
}

}  // namespace

LibraryRoot FindLibraryRoot(const std::string& folder) {
  fs::path given = fs::path(folder).lexically_normal();
  std::error_code error;
  // Absolute, so that the walks below can climb above the start of a relative folder.
  const fs::path absolute = fs::absolute(given, error).lexically_normal();
  if (error || !IsFolder(absolute)) return {folder, ""};
  fs::path path = absolute;
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();

  // The library as published: the folder holding ASCIIdata/ and
  // HTMLmetadata/, when the folder given is it or lies in those two.
  for (fs::path candidate = path;; candidate = candidate.parent_path()) {
    if (HoldsLibrary(candidate)) {
      const std::string under = Inside(path, candidate);
      // A folder that merely sits beside ASCIIdata, "notes" say, does not belong to the library,
      // and the walk goes on upwards.
      const std::string first = FirstPart(under);
      if (under.empty() || first == "ASCIIdata" || first == "HTMLmetadata")
        return {under.empty() ? folder : candidate.string(), under};
    }
    // The file system's root is its own parent, so without this stop the loop would not end.
    if (!candidate.has_relative_path()) break;
  }
  // Only its ASCII data: the ASCIIdata_splib07* folder itself.
  for (fs::path candidate = path;; candidate = candidate.parent_path()) {
    if (candidate.filename().string().rfind(kLibraryFolderPrefix, 0) == 0) {
      const std::string under = Inside(path, candidate);
      return {under.empty() ? folder : candidate.string(), under};
    }
    if (!candidate.has_relative_path()) break;
  }
  return {folder, ""};
}

std::string WithThousands(std::size_t count) {
  std::string digits = std::to_string(count);
  // Working from the right keeps the positions still to come unshifted: "1234567" becomes
  // "1234,567" at 7, then "1,234,567" at 4.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

LibraryScan::LibraryScan(const std::string& folder, const TableUnits& units)
    : root_(FindLibraryRoot(folder)),
      folder_(std::make_unique<LibraryFolder>(root_.root)),
      reader_(std::make_unique<SpectrumReader>(*folder_, units, true)) {
  if (!root_.under.empty() && !folder_->IsFolder(root_.under))
    throw SourceError("--library " + folder + " is no folder inside " + root_.root);
  // Telling each file's format and listing its spectra opens it: on
  // several threads, each with a reader of its own, the outcomes taken in
  // the files' order.
  struct Outcome {
    std::string file;
    std::optional<PassedOver> passed;
    std::vector<std::string> references;
    std::optional<std::string> unlisted;
  };
  std::vector<Outcome> outcomes;
  for (std::string& file : folder_->FilesUnder(root_.under)) {
    Outcome outcome;
    // Must precede the move below, which takes the name out of `file`.
    outcome.passed = ByPlace(file);
    outcome.file = std::move(file);
    outcomes.push_back(std::move(outcome));
  }
  // Touches only the reader and the outcome it is handed, which lets the threads run it without a
  // lock.
  const auto look = [&](SpectrumReader& reader, Outcome& outcome) {
    if (outcome.passed) return;
    const SpectrumReader::FileKind kind = reader.Classify(outcome.file);
    if (kind.what == SpectrumReader::FileKind::kPartOfAnother) {
      outcome.passed = PassedOver{outcome.file, kind.parts, kind.part};
      return;
    }
    if (kind.what == SpectrumReader::FileKind::kNoSpectrum) {
      outcome.passed = PassedOver{outcome.file, "files of no spectrum format", "file of no spectrum format"};
      return;
    }
    // Only a failure to list is kept with its file; a SourceError from Classify above leaves
    // `look` and ends the scan.
    try {
      outcome.references = reader.SpectraInFile(outcome.file);
    } catch (const SourceError& error) {
      outcome.unlisted = error.what();
    }
  };
  // 100 files give 0, raised to 1 thread; 300 give 2; 8,000 give 62, cut to 8.
  const std::size_t threads =
      std::clamp<std::size_t>(outcomes.size() / kFilesPerThread, 1, kMostScanThreads);
  if (threads == 1) {
    for (Outcome& outcome : outcomes) look(*reader_, outcome);
  } else {
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> failures(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        // An exception that left a thread's function would terminate the program, so it is stored
        // in this thread's own slot and rethrown after the joins.
        try {
          SpectrumReader reader(*folder_, units, true);
          // Each range ends where the next begins: 300 files on 2 threads split into 0 to 149 and
          // 150 to 299.
          for (std::size_t i = outcomes.size() * t / threads; i < outcomes.size() * (t + 1) / threads; ++i) {
            look(reader, outcomes[i]);
          }
        } catch (...) {
          failures[t] = std::current_exception();
        }
      });
    }
    // All threads are joined before anything is rethrown, since destroying a joinable thread
    // terminates the program.
    for (std::thread& thread : pool) thread.join();
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
  }
  // A file that was neither passed over nor refused but lists no spectra ends up in none of the
  // lists.
  for (Outcome& outcome : outcomes) {
    if (outcome.passed) {
      passedOver_.push_back(std::move(*outcome.passed));
    } else if (outcome.unlisted) {
      unlisted_.push_back({outcome.file, std::move(*outcome.unlisted)});
    } else if (!outcome.references.empty()) {
      spectrumFiles_.push_back(outcome.file);
      for (std::string& reference : outcome.references) entries_.push_back(std::move(reference));
    }
  }
}

LibraryScan::~LibraryScan() = default;

std::string LibraryScan::PassedOverLine() const {
  if (passedOver_.empty()) return {};
  // Reasons in the order they were first met, each with its count.
  std::vector<std::pair<const PassedOver*, std::size_t>> counts;
  for (const PassedOver& file : passedOver_) {
    auto it = counts.begin();
    while (it != counts.end() && it->first->reason != file.reason) ++it;
    if (it == counts.end()) {
      // The pointer into passedOver_ stays valid because the list does not change during this
      // call.
      counts.emplace_back(&file, 1);
    } else {
      ++it->second;
    }
  }
  std::string line = "passed over " + WithThousands(passedOver_.size()) +
                     (passedOver_.size() == 1 ? " file: " : " files: ");
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) line += ", ";
    const PassedOver& first = *counts[i].first;
    line += WithThousands(counts[i].second) + " " +
            (counts[i].second == 1 ? first.reasonOne : first.reason);
  }
  return line;
}

LibrarySpectrum LibraryScan::Read(const std::string& reference) { return reader_->Read(reference); }

std::vector<Refusal> LibraryScan::ForEach(const std::function<void(LibrarySpectrum&&)>& take) {
  std::vector<Refusal> refused = unlisted_;
  for (const std::string& reference : entries_) {
    // Declared outside the try so that `take` can run after it: a SourceError raised by `take`
    // reaches the caller and is not mistaken for an unreadable entry.
    LibrarySpectrum spectrum;
    try {
      spectrum = reader_->Read(reference);
    } catch (const SourceError& error) {
      refused.push_back({reference, error.what()});
      continue;
    }
    take(std::move(spectrum));
  }
  return refused;
}

}  // namespace litvis
