#pragma once
// The library every command but the viewer reads: list, export, match and
// serve see one Library, whichever way it was named.
//
//   the disks      the faithful catalogue as the viewer loads it (the
//                  drive options, or the bundled sample disks);
//   a folder       every spectrum the format registry reads under it, with
//                  the record the library gives it (a USGS sample page, an
//                  ECOSTRESS header, a file name);
//   a file         an ENVI spectral library, or any one spectrum file;
//   an index       the SQLite database `litvis index` writes of any of
//                  these, read back in one query (library/index.h).
//
// Each entry is a record (text under the record table's keys and the
// library's own: reference, mineral, formula, ...), its spectrum at its own
// channels (float32, as the sources give them), and on request the
// analysis of that spectrum (points, hull, bands). A disk entry keeps its
// catalogue entry too, so that what is written of it stays exactly what
// the viewer shows.
//
// A library of thousands of entries is cheap to hold: a spectrum keeps only
// its values; the wavelengths and bandwidths of one instrument are held
// once for every spectrum measured on them, and nothing is analysed until
// asked for.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/library_record.h"
#include "diskmaker/sources/source_error.h"
#include "export/entry_values.h"

namespace litvis {

// The channels spectra were measured at. One instrument's are shared by
// every spectrum it measured.
struct LibraryChannels {
  std::vector<float> wavelength;  // micrometres, in the source's order
  std::vector<float> fwhm;        // micrometres, one per channel; empty when not known
};

// Where an entry's spectrum was read from, to tell later whether it has
// changed since.
struct SourceFile {
  std::string path;  // relative to the library's root
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since 1970
};

// The faithful catalogue, as a source: the viewer's own program, run off
// screen by the commands (app/), gives the entries and analyses them.
class DiskCatalogue {
 public:
  virtual ~DiskCatalogue() = default;
  virtual const Catalog& GetCatalog() const = 0;
  virtual int EntryCount() const = 0;
  // The spectrum as the viewer computes it before drawing the graph.
  // Run-time errors of the machine propagate; the next entry may be asked
  // for all the same.
  virtual const EntrySpectrum& Analyse(int number) = 0;
};

class Library {
 public:
  enum class Kind { kDisks, kFolder, kIndex };

  struct Entry {
    int number = 0;         // from 1, as list numbers it
    std::string reference;  // relative to the root: "ChapterM/x.txt", "lib.sli#3"; empty on disks
    std::string format;     // the reader's: "USGS", "ENVI", ...; empty on disks
    LibraryRecord record;
    const CatalogEntry* disk = nullptr;  // on the disks, the entry the viewer loaded
    std::shared_ptr<const LibraryChannels> channels;  // none on the disks
    std::vector<float> values;  // fraction of 1, per channel; NaN where there is no value
    SourceFile file;
  };

  Library(Library&&) noexcept;
  Library& operator=(Library&&) noexcept;
  ~Library();

  // The faithful catalogue; `disks` is kept for the library's life.
  static Library FromDisks(std::unique_ptr<DiskCatalogue> disks);
  // Entries in the order given, those without a number numbered by their
  // place from 1 (an index keeps its numbers, also for a part of it);
  // `refused` says what was left out. `root` is the folder (or file, or
  // index) the library was named by.
  static Library FromEntries(Kind kind, std::string root, std::vector<Entry> entries,
                             std::vector<Refusal> refused);

  Kind GetKind() const { return kind_; }
  const std::string& Root() const { return root_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  // The entry numbered `number`; std::out_of_range when there is none.
  const Entry& At(int number) const;
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::vector<Refusal>& Refused() const { return refused_; }

  // The faithful catalogue behind a library of the disks; null otherwise.
  DiskCatalogue* Disks() const { return disks_.get(); }

  // The analysis of entry `number`: for a disk entry the viewer's own, with
  // the files it was read from; for any other its spectrum's points at its
  // own channels (at most `mostPoints` of them: a longer spectrum is
  // averaged in runs of neighbouring channels), continuum and bands, and no
  // origin. Raises the machine's RunTimeError for a disk entry it cannot
  // show, MatchError for a spectrum that cannot be analysed.
  EntrySpectrum Analyse(int number, int mostPoints = kMaxSpectrumPoints) const;

 private:
  Library() = default;

  Kind kind_ = Kind::kDisks;
  std::string root_;
  std::vector<Entry> entries_;
  std::vector<Refusal> refused_;
  std::unique_ptr<DiskCatalogue> disks_;
};

// The analysis of a spectrum at its own channels (values a fraction of 1),
// at most `mostPoints` points: what Library::Analyse gives for an entry
// that is no disk entry. Raises MatchError when too little of it has values.
AnalysedSpectrum AnalyseSpectrum(const LibraryChannels& channels, const std::vector<float>& values,
                                 int mostPoints = kMaxSpectrumPoints);

// The record of a disk entry: every field of the record table as text, as
// the catalogue table's cells hold it (numbers written as the exports
// write them), the detected minerals one value each.
LibraryRecord DiskRecord(const CatalogEntry& entry);

}  // namespace litvis
