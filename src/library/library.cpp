#include "library/library.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "catalog/record_fields.h"
#include "export/csv_export.h"
#include "match/match.h"

namespace litvis {

Library::Library(Library&&) noexcept = default;
Library& Library::operator=(Library&&) noexcept = default;
Library::~Library() = default;

Library Library::FromDisks(std::unique_ptr<DiskCatalogue> disks) {
  Library library;
  library.kind_ = Kind::kDisks;
  const Catalog& catalog = disks->GetCatalog();
  const int count = std::clamp(disks->EntryCount(), 0, static_cast<int>(kCatalogCapacity));
  library.entries_.reserve(static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) {
    Entry entry;
    entry.number = n;
    entry.disk = &catalog.entries[static_cast<std::size_t>(n)];
    entry.record = DiskRecord(*entry.disk);
    library.entries_.push_back(std::move(entry));
  }
  library.disks_ = std::move(disks);
  return library;
}

Library Library::FromEntries(Kind kind, std::string root, std::vector<Entry> entries,
                             std::vector<Refusal> refused) {
  Library library;
  library.kind_ = kind;
  library.root_ = std::move(root);
  library.entries_ = std::move(entries);
  for (std::size_t i = 0; i < library.entries_.size(); ++i) {
    if (library.entries_[i].number == 0) library.entries_[i].number = static_cast<int>(i) + 1;
  }
  library.refused_ = std::move(refused);
  return library;
}

const Library::Entry& Library::At(int number) const {
  if (number >= 1 && number <= Count() && entries_[static_cast<std::size_t>(number - 1)].number == number) {
    return entries_[static_cast<std::size_t>(number - 1)];
  }
  // A part of a library (the entries a search found) keeps their numbers.
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), number,
                                      [](const Entry& e, int n) { return e.number < n; });
  if (found == entries_.end() || found->number != number) {
    throw std::out_of_range("the library has no entry " + std::to_string(number));
  }
  return *found;
}

EntrySpectrum Library::Analyse(int number, int mostPoints) const {
  const Entry& entry = At(number);
  if (entry.disk != nullptr) return disks_->Analyse(number);
  if (!entry.channels) throw MatchError("no spectrum");
  return {{}, AnalyseSpectrum(*entry.channels, entry.values, mostPoints)};
}

AnalysedSpectrum AnalyseSpectrum(const LibraryChannels& channels, const std::vector<float>& values,
                                 int mostPoints) {
  const std::size_t n = std::min(channels.wavelength.size(), values.size());
  std::vector<double> wavelength(n), value(n);
  for (std::size_t i = 0; i < n; ++i) {
    wavelength[i] = channels.wavelength[i];
    value[i] = values[i];
  }
  // Its points: every channel with a value, in ascending wavelength.
  const MatchSpectrum spectrum = PrepareSpectrum(wavelength, value, 100.0);
  // A spectrum of more points than the analysis numbers is averaged in runs
  // of neighbouring channels, so that no point stands where it has none.
  const std::size_t count = spectrum.wavelength.size();
  const auto most = static_cast<std::size_t>(std::clamp(mostPoints, 1, kMaxSpectrumPoints));
  const std::size_t run = (count + most - 1) / most;
  std::vector<float> w, r;
  w.reserve(count / run + 1);
  r.reserve(count / run + 1);
  for (std::size_t i = 0; i < count; i += run) {
    const std::size_t end = std::min(count, i + run);
    double sw = 0, sr = 0;
    for (std::size_t k = i; k < end; ++k) {
      sw += spectrum.wavelength[k];
      sr += spectrum.reflectance[k];
    }
    w.push_back(static_cast<float>(sw / static_cast<double>(end - i)));
    // A reflectance of 0 on the hull leaves nothing to divide by: a dark
    // channel stays dark at the floor matching gives its curves too.
    r.push_back(static_cast<float>(std::max(sr / static_cast<double>(end - i), kDarkestPercent)));
  }
  try {
    return AnalysedSpectrum::Analyse(w, r);
  } catch (const SpectrumError& error) {
    throw MatchError(error.what());
  }
}

LibraryRecord DiskRecord(const CatalogEntry& entry) {
  LibraryRecord record;
  const int minerals = std::clamp<int>(entry.xray.detectedCount, 0, kMaxDetectedMinerals);
  for (const RecordField& field : RecordFields()) {
    // The detected minerals are a list: one per record of the entry.
    const bool list = field.key == kDetectedMineralsKey;
    for (int m = 1; m <= (list ? minerals : 1); ++m) {
      record.emplace_back(std::string(field.key), FieldCell(entry, field, m));
    }
  }
  return record;
}

}  // namespace litvis
