#pragma once
// The library a command reads, as its options name it: the disks (the
// drive options, or the bundled sample disks), or --library PATH: an index
// made by litvis index (told by its first bytes), a folder, or a file the
// format registry reads (an ENVI spectral library).

#include <optional>
#include <string>
#include <string_view>

#include "app/cli.h"
#include "library/library.h"

namespace litvis {

class OffscreenRun;

struct LibraryRequest {
  bool spectra = true;  // the spectra too; list needs only the records
  // Only what may hold this text (list --find): an index narrows its
  // reading to the entries its full-text search finds.
  std::optional<std::string> find;
};

// Opens it, saying on standard error (each line headed by `command`,
// "litvis list") every spectrum left out and why, how many files held no
// spectrum, and whether an index is older than its files. On failure says
// why in one line and returns nothing, with the exit status in `status`
// (kStatusUsage for a path that names nothing, 1 otherwise).
std::optional<Library> OpenLibraryForCommand(const CatalogueOptions& options,
                                             std::string_view command,
                                             const LibraryRequest& request, int& status);

// The viewer's program behind a library of the disks, to draw an entry's
// graph screen; null for any other library.
OffscreenRun* DiskRunOf(const Library& library);

// The library's own fields its entries hold (reference, mineral, formula,
// ...), in key order; none for the disks.
std::vector<std::string> LibraryKeysHeld(const Library& library);

}  // namespace litvis
