#pragma once
// The index: one SQLite database holding a whole library, so that reading
// it back is a few queries rather than thousands of file parses. Its
// tables (docs/index-schema.md says the same for a person with sqlite3):
//
//   about      key, value: what made the index and when, its format version
//   roots      the folders (or files) it was made of, as absolute paths
//   keys       the record's keys in record order, whether each is a list
//   records    one row per entry: its number, root, reference, format, and
//              a column per key (a list as a JSON array of texts)
//   search     FTS5, trigram tokenizer: every text field of every record in
//              the form list --find compares (ASCII case and character
//              width folded), one column per key; rowid = entry
//   channels   each set of channels once: float32 wavelengths and FWHMs
//   spectra    per entry its channels' row and its float32 values
//   files      per entry the file it was read from, its size and time
//   folders    the folders of those files and their times
//   refused    the spectra left out, and why
//
// Other parts of litvis may add tables of their own beside these (match's
// calibration, the library at a sensor's bands).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/output_files.h"
#include "library/library.h"
#include "library/read_folder.h"

namespace litvis {

// The index's format; a reader refuses any other.
inline constexpr int kIndexVersion = 2;

// Whether the file at `path` begins as an SQLite database does.
bool IsSqliteFile(const std::string& path);

struct IndexSummary {
  int entries = 0;
  int channelSets = 0;
  FolderSummary folder;  // the refusals and files passed over, of every path
  std::vector<std::string> passedOverLines;  // what each path passed over, for a person
};

class SqliteDatabase;

// A table of another part of litvis, written into an index as it is made:
// called once every entry is in, each in a transaction of its own, with
// the database open for writing and the library as the index holds it.
// It creates and fills its own tables (never the ones above); what it
// raises ends the writing, and no index appears.
using IndexAddition = std::function<void(SqliteDatabase& db, const Library& library)>;

// Reads the libraries at `paths` (folders or files, as --library takes
// them) and writes them as one index at `out`: under a temporary name in
// the same folder, renamed into place when whole, so that `out` never holds
// half an index. With Overwrite::kRefuse an existing `out` is left alone.
// Raises std::runtime_error (naming the path) when nothing can be written.
void WriteIndex(const std::vector<std::string>& paths, const std::filesystem::path& out,
                Overwrite overwrite, IndexSummary& summary,
                const std::vector<IndexAddition>& additions = {});

// What to read of an index.
struct IndexQuery {
  bool spectra = true;  // the spectra too, not only the records
  // Only the entries whose text may hold this (list --find): the full-text
  // index narrows the search, the caller's comparison decides.
  std::optional<std::string> find;
};

// The library an index holds, read-only. `notes` gets a line when the
// index is older than its files (naming one): its folders are looked at,
// and the files of every entry read (for a search, only those it found). Raises std::runtime_error
// naming the file when it is no index of litvis or cannot be read.
Library OpenIndex(const std::string& path, const IndexQuery& query,
                  std::vector<std::string>& notes);

}  // namespace litvis
