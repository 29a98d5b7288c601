/*
 * Turns the catalogue options into one Library by one of three routes: without a library path the
 * loaded run is wrapped as the disk catalogue, a regular file that tests as SQLite is opened as an
 * index, and other paths go to the folder and file reader, whose summary is then reported. The two
 * queries at the end work on a library already opened, one recovering the run behind the disks and
 * the other collecting column keys.
 */
#include "app/open_library.h"

#include <sys/stat.h>

#include <cstring>
#include <set>

#include "app/offscreen_run.h"
#include "catalog/record_fields.h"
#include "library/index.h"
#include "library/read_folder.h"
#include "library/record_columns.h"
#include "loader/shared_library.h"
#include "text/counted.h"
#include "text/message_line.h"

namespace litvis {

namespace {

// The faithful catalogue: the viewer's program off screen.
class OffscreenCatalogue : public DiskCatalogue {
 public:
  explicit OffscreenCatalogue(LoadedRun loaded) : loaded_(std::move(loaded)) {}
  const Catalog& GetCatalog() const override { return loaded_.run->GetCatalog(); }
  int EntryCount() const override { return loaded_.run->EntryCount(); }
  const EntrySpectrum& Analyse(int number) override {
    return loaded_.run->Analyse(static_cast<std::int16_t>(number));
  }
  OffscreenRun& Run() { return *loaded_.run; }

 private:
  LoadedRun loaded_;
};

// A refusal's line names the spectrum whatever the reader put first.
std::string RefusalLine(const Refusal& refusal) {
  if (refusal.why.find(refusal.reference) != std::string::npos) return refusal.why;
  return refusal.reference + ": " + refusal.why;
}

void Report(const std::string& head, const Library& library, const FolderSummary& summary) {
  for (const Refusal& refusal : summary.refused) SayLine(head + RefusalLine(refusal) + "; left out");
  // An empty library is said too: a listing of nothing would otherwise
  // end with status 1 and not a word of why.
  if (summary.passedOver > 0 || !summary.refused.empty() || library.Count() == 0) {
    std::string line = head +
                       (library.Count() == 0 ? std::string("no spectrum")
                                             : Counted(static_cast<std::size_t>(library.Count()),
                                                       "spectrum", "spectra")) +
                       " read from " + library.Root();
    if (!summary.refused.empty()) {
      line += ", " + Counted(summary.refused.size(), "spectrum", "spectra") + " left out";
    }
    // passedOverLine, when filled, replaces the plain count. It is looked at only inside this
    // summary, so without a refusal, a passed-over file or an empty library it goes unsaid.
    if (!summary.passedOverLine.empty()) {
      line += "; " + summary.passedOverLine;
    } else if (summary.passedOver > 0) {
      line += "; passed over " + Counted(static_cast<std::size_t>(summary.passedOver), "file", "files") +
              " of no spectrum";
    }
    SayLine(line);
  }
}

}  // namespace

std::optional<Library> OpenLibraryForCommand(const CatalogueOptions& options,
                                             std::string_view command,
                                             const LibraryRequest& request, int& status) {
  const std::string head = std::string(command) + ": ";
  if (!options.library) {
    std::optional<LoadedRun> loaded = LoadForCommand(options, command, status);
    if (!loaded) return std::nullopt;
    return Library::FromDisks(std::make_unique<OffscreenCatalogue>(std::move(*loaded)));
  }
  const std::string path = options.library->string();
  struct stat info {};
  // stat follows links, so a link to an index counts as the regular file it names. Testing here
  // keeps a path that can't be looked up (kStatusUsage) apart from one that is there but fails to
  // read (1).
  if (::stat(path.c_str(), &info) != 0) {
    SayLine(head + "--library " + path + ": " + std::strerror(errno));
    status = kStatusUsage;
    return std::nullopt;
  }
  try {
    if (S_ISREG(info.st_mode) && IsSqliteFile(path)) {
      IndexQuery query;
      // The request narrows an index alone; the reader below is not given it, so a caller that set
      // find may still get entries without that text.
      query.spectra = request.spectra;
      query.find = request.find;
      std::vector<std::string> notes;
      Library library = OpenIndex(path, query, notes);
      for (const std::string& note : notes) SayLine(head + note);
      return library;
    }
    FolderSummary summary;
    Library library = OpenLibraryPath(path, summary);
    Report(head, library, summary);
    return library;
  } catch (const std::exception& error) {
    SayLine(head + error.what());
    status = 1;
    return std::nullopt;
  }
}

OffscreenRun* DiskRunOf(const Library& library) {
  // The cast gives null both for no disks and for another kind of catalogue. The run stays owned
  // by the catalogue, so the pointer must not outlive it.
  auto* disks = dynamic_cast<OffscreenCatalogue*>(library.Disks());
  return disks != nullptr ? &disks->Run() : nullptr;
}

std::vector<std::string> LibraryKeysHeld(const Library& library) {
  if (library.GetKind() == Library::Kind::kDisks) return {};
  // Positions in RecordColumns() rather than keys: the set drops repeats across entries and sorts,
  // so the keys come out in column order, not in the order met.
  std::set<std::size_t> held;
  for (const Library::Entry& entry : library.Entries()) {
    for (const auto& [key, text] : entry.record) {
      if (FindRecordField(key)) continue;  // the catalogue's own
      if (const auto position = RecordColumnPosition(key)) held.insert(*position);
    }
  }
  std::vector<std::string> keys;
  for (const std::size_t position : held) keys.push_back(RecordColumns()[position].key);
  return keys;
}

}  // namespace litvis
