#include "library/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "export/export_text.h"
#include "host/host_io.h"
#include "library/record_columns.h"
#include "library/sqlite.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

// The first bytes of every SQLite database file.
constexpr char kSqliteHeader[] = "SQLite format 3";
// PRAGMA application_id: "lvix", so that `file` and other tools can tell
// an index from any other database.
constexpr std::int64_t kApplicationId = 0x6c766978;

// float32, little-endian, one after the other: what numpy.frombuffer(b,
// "<f4") reads back.
std::vector<std::uint8_t> FloatBlob(const std::vector<float>& values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto bits = std::bit_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return bytes;
}

std::vector<float> FloatsOf(std::span<const std::uint8_t> bytes) {
  std::vector<float> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(bytes[i * 4 + static_cast<std::size_t>(b)]) << (8 * b);
    values[i] = std::bit_cast<float>(bits);
  }
  return values;
}

// The float32 values of a blob read back from an index, which must hold
// `count` of them; a damaged index is refused rather than read askew.
std::vector<float> CheckedFloats(std::span<const std::uint8_t> bytes, std::int64_t count,
                                 const std::string& where) {
  if (count < 0 || bytes.size() != static_cast<std::uint64_t>(count) * 4) {
    throw std::runtime_error(where + " holds " + std::to_string(bytes.size()) + " bytes for " +
                             std::to_string(count) +
                             " channels of 4 bytes; the index is damaged, make it again with "
                             "litvis index");
  }
  return FloatsOf(bytes);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::weakly_canonical(fs::absolute(path, error), error);
  return error ? path : absolute.string();
}

std::string NowUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The text a key's column holds: the value, or a list's values as a JSON
// array of texts.
std::string ColumnText(const LibraryRecord& record, const RecordColumn& key) {
  if (!key.list) return std::string(RecordText(record, key.key));
  const std::vector<std::string> values = RecordList(record, key.key);
  if (values.empty()) return {};
  return nlohmann::json(values).dump();
}

// The text a key's search column holds: every value in search form.
std::string SearchText(const LibraryRecord& record, const RecordColumn& key) {
  std::string text;
  for (const auto& [k, value] : record) {
    if (k != key.key) continue;
    if (!text.empty()) text += '\n';
    text += SearchForm(value);
  }
  return text;
}

// The full-text index is the one costly part of writing an index (every
// trigram of some megabytes of text) and SQLite writes a database from one
// thread at a time: so it is built on a thread of its own, in a database of
// its own beside the index, while the records and spectra go into the
// index, and its tables are copied in whole at the end.
class SearchBuilder {
 public:
  // `path`: where the side database is written (it is left to the caller
  // to remove); `shownAs` names it in messages.
  SearchBuilder(const std::string& path, const std::string& shownAs)
      : db_(SqliteDatabase::Open(path, SqliteMode::kCreate, shownAs)) {
    db_.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    db_.Execute(SearchTableSql());
    db_.Execute("BEGIN");
    std::string columns = "rowid", marks = "?";
    for (const RecordColumn& key : RecordColumns()) {
      if (!key.text) continue;
      columns += ", " + SqlName(key.key);
      marks += ", ?";
    }
    insert_ = db_.Prepare("INSERT INTO search(" + columns + ") VALUES (" + marks + ")");
    thread_ = std::thread([this] { Work(); });
  }

  ~SearchBuilder() { Stop(); }

  // The search texts of entry `number`, one per searched key (SearchTexts):
  // made by the caller, so that this thread does nothing but index.
  void Add(int number, std::vector<std::string> texts) {
    {
      std::lock_guard lock(mutex_);
      pending_.emplace_back(number, std::move(texts));
    }
    ready_.notify_one();
  }

  // A record's text in the form list --find compares, one per searched key.
  static std::vector<std::string> SearchTexts(const LibraryRecord& record) {
    std::vector<std::string> texts;
    for (const RecordColumn& key : RecordColumns()) {
      if (key.text) texts.push_back(SearchText(record, key));
    }
    return texts;
  }

  // Waits for every record to be indexed and closes the side database;
  // raises what the building raised.
  void Finish() {
    Stop();
    if (failure_) std::rethrow_exception(failure_);
    insert_ = {};
    db_.Execute("COMMIT");
    db_.Close();
  }

  // The FTS5 table the index and the side database both hold: contentless
  // (the records table holds the text), trigrams without their positions
  // (a search asks for every trigram of its text and compares the
  // candidates itself, so positions would only make the index larger and
  // slower to build).
  static std::string SearchTableSql() {
    std::string sql = "CREATE VIRTUAL TABLE search USING fts5(";
    bool first = true;
    for (const RecordColumn& key : RecordColumns()) {
      if (!key.text) continue;
      sql += (first ? "" : ", ") + SqlName(key.key);
      first = false;
    }
    return sql + ", content='', detail=none, tokenize='trigram')";
  }

  // The tables FTS5 keeps the index in.
  static constexpr const char* kTables[] = {"search_data", "search_idx", "search_docsize",
                                            "search_config"};

 private:
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void Work() {
    std::vector<std::pair<int, std::vector<std::string>>> batch;
    try {
      while (true) {
        {
          std::unique_lock lock(mutex_);
          ready_.wait(lock, [this] { return done_ || !pending_.empty(); });
          if (pending_.empty()) return;
          batch.swap(pending_);
        }
        for (const auto& [number, texts] : batch) Index(number, texts);
        batch.clear();
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  void Index(int number, const std::vector<std::string>& texts) {
    insert_.Bind(1, number);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      const int column = static_cast<int>(k) + 2;
      if (texts[k].empty()) {
        insert_.BindNull(column);
      } else {
        insert_.Bind(column, texts[k]);
      }
    }
    insert_.Step();
    insert_.Reset();
  }

  SqliteDatabase db_;
  SqliteStatement insert_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::pair<int, std::vector<std::string>>> pending_;
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

class IndexWriter {
 public:
  IndexWriter(SqliteDatabase& db, const std::string& searchPath, const std::string& searchShownAs)
      : db_(db), searchPath_(searchPath) {
    // Written once, by one writer, into a file nobody else sees until it is
    // renamed into place: no journal and no waiting for the disk until then.
    db_.Execute(
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -8192;"
        "PRAGMA application_id = " + std::to_string(kApplicationId) +
        "; PRAGMA user_version = " + std::to_string(kIndexVersion) + ";");
    CreateTables();
    db_.Execute("BEGIN");
    Prepare();
    search_.emplace(searchPath, searchShownAs);
  }

  void AddRoot(int root, const std::string& path) {
    SqliteStatement insert = db_.Prepare("INSERT INTO roots(root, path) VALUES (?, ?)");
    insert.Bind(1, root);
    insert.Bind(2, path);
    insert.Step();
  }

  // `folder`: the root's folder, when the root is a folder (its files'
  // folders are recorded too), else empty.
  void Add(int root, int number, const Library::Entry& entry, const std::string& folder) {
    const std::vector<RecordColumn>& keys = RecordColumns();
    record_.Bind(1, number);
    record_.Bind(2, root);
    record_.Bind(3, FileId(root, entry.file, folder));
    record_.Bind(4, entry.format);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string text = ColumnText(entry.record, keys[k]);
      if (text.empty()) {
        record_.BindNull(static_cast<int>(k) + 5);
      } else {
        record_.Bind(static_cast<int>(k) + 5, text);
      }
    }
    Run(record_);
    if (entry.channels) {
      spectrum_.Bind(1, number);
      spectrum_.Bind(2, ChannelsId(*entry.channels));
      spectrum_.BindBlob(3, FloatBlob(entry.values));
      Run(spectrum_);
    }
    search_->Add(number, SearchBuilder::SearchTexts(entry.record));
  }

  void Refused(int root, const Refusal& refusal) {
    refused_.Bind(1, root);
    refused_.Bind(2, refusal.reference);
    refused_.Bind(3, refusal.why);
    Run(refused_);
  }

  int ChannelSets() const { return static_cast<int>(channelIds_.size()); }

  void Finish(const std::vector<std::string>& roots, int entries) {
    SqliteStatement about = db_.Prepare("INSERT INTO about(key, value) VALUES (?, ?)");
    std::string rootList;
    for (const std::string& root : roots) rootList += (rootList.empty() ? "" : "\n") + root;
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{
             {"format", "litvis index"},
             {"version", std::to_string(kIndexVersion)},
             {"made_by", std::string("litvis ") + LITVIS_VERSION},
             {"sqlite", SqliteVersion()},
             {"made_at", NowUtc()},
             {"entries", std::to_string(entries)},
             {"roots", rootList}}) {
      about.Bind(1, key);
      about.Bind(2, value);
      Run(about);
    }
    record_ = {};
    spectrum_ = {};
    file_ = {};
    folder_ = {};
    refused_ = {};
    channel_ = {};
    db_.Execute("COMMIT");
    // The full-text index, built beside, in place of the empty one.
    search_->Finish();
    search_.reset();
    SqliteStatement attach = db_.Prepare("ATTACH DATABASE ? AS side");
    attach.Bind(1, searchPath_);
    attach.Step();
    attach = {};
    db_.Execute("BEGIN");
    for (const char* table : SearchBuilder::kTables) {
      db_.Execute(std::string("DELETE FROM main.") + table + "; INSERT INTO main." + table +
                  " SELECT * FROM side." + table + ";");
    }
    db_.Execute("COMMIT; DETACH DATABASE side");
  }

 private:
  static void Run(SqliteStatement& statement) {
    statement.Step();
    statement.Reset();
  }

  void CreateTables() {
    std::string records =
        "CREATE TABLE records(entry INTEGER PRIMARY KEY, root INTEGER NOT NULL REFERENCES "
        "roots(root), file INTEGER NOT NULL REFERENCES files(file), format TEXT NOT NULL";
    std::string keys;
    for (std::size_t k = 0; k < RecordColumns().size(); ++k) {
      const RecordColumn& key = RecordColumns()[k];
      records += ", " + SqlName(key.key) + " TEXT";
      keys += "INSERT INTO keys(position, key, list, searched) VALUES (" + std::to_string(k + 1) +
              ", " + SqlQuoted(key.key) + ", " + (key.list ? "1" : "0") + ", " +
              (key.text ? "1" : "0") + ");";
    }
    records += ")";
    db_.Execute(
        "CREATE TABLE about(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE roots(root INTEGER PRIMARY KEY, path TEXT NOT NULL);"
        "CREATE TABLE keys(position INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, "
        "list INTEGER NOT NULL, searched INTEGER NOT NULL);" +
        records + ";" + SearchBuilder::SearchTableSql() +
        ";"
        "CREATE TABLE channels(channels INTEGER PRIMARY KEY, count INTEGER NOT NULL, "
        "wavelength_um BLOB NOT NULL, fwhm_um BLOB);"
        "CREATE TABLE spectra(entry INTEGER PRIMARY KEY REFERENCES records(entry), "
        "channels INTEGER NOT NULL REFERENCES channels(channels), reflectance BLOB NOT NULL);"
        "CREATE TABLE files(file INTEGER PRIMARY KEY, root INTEGER NOT NULL REFERENCES roots(root), "
        "path TEXT NOT NULL, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL);"
        "CREATE TABLE folders(root INTEGER NOT NULL REFERENCES roots(root), path TEXT NOT NULL, "
        "modified_ns INTEGER NOT NULL);"
        "CREATE TABLE refused(root INTEGER NOT NULL REFERENCES roots(root), "
        "reference TEXT NOT NULL, reason TEXT NOT NULL);" +
        keys);
  }

  void Prepare() {
    std::string columns = "entry, root, file, format", marks = "?, ?, ?, ?";
    for (const RecordColumn& key : RecordColumns()) {
      columns += ", " + SqlName(key.key);
      marks += ", ?";
    }
    record_ = db_.Prepare("INSERT INTO records(" + columns + ") VALUES (" + marks + ")");
    spectrum_ = db_.Prepare("INSERT INTO spectra(entry, channels, reflectance) VALUES (?, ?, ?)");
    file_ = db_.Prepare(
        "INSERT INTO files(file, root, path, size, modified_ns) VALUES (?, ?, ?, ?, ?)");
    refused_ = db_.Prepare("INSERT INTO refused(root, reference, reason) VALUES (?, ?, ?)");
    folder_ = db_.Prepare("INSERT INTO folders(root, path, modified_ns) VALUES (?, ?, ?)");
    channel_ = db_.Prepare(
        "INSERT INTO channels(channels, count, wavelength_um, fwhm_um) VALUES (?, ?, ?, ?)");
  }

  // The row of the file a spectrum was read from, written the first time
  // it is met: a file of several spectra is one file.
  std::int64_t FileId(int root, const SourceFile& file, const std::string& folder) {
    const auto key = std::make_pair(root, file.path);
    const auto found = fileIds_.find(key);
    if (found != fileIds_.end()) return found->second;
    if (!folder.empty()) Folder(root, folder, fs::path(file.path).parent_path().string());
    const auto id = static_cast<std::int64_t>(fileIds_.size()) + 1;
    file_.Bind(1, id);
    file_.Bind(2, root);
    file_.Bind(3, file.path);
    file_.Bind(4, static_cast<std::int64_t>(file.size));
    file_.Bind(5, file.modifiedNs);
    Run(file_);
    fileIds_.emplace(key, id);
    return id;
  }

  // A folder of a root's files and each folder above it up to the root,
  // with its time when first met (before the files after it are read): a
  // file or folder added to it or taken from it later changes that time.
  void Folder(int root, const std::string& rootFolder, std::string path) {
    while (true) {
      const std::string relative = path.empty() ? "." : path;
      if (!folders_.emplace(root, relative).second) return;  // and those above it
      struct stat info {};
      if (::stat((rootFolder + "/" + relative).c_str(), &info) == 0) {
        folder_.Bind(1, root);
        folder_.Bind(2, relative);
        folder_.Bind(3, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
        Run(folder_);
      }
      if (path.empty()) return;
      path = fs::path(path).parent_path().string();
    }
  }

  // The row of a set of channels, written the first time it is met.
  std::int64_t ChannelsId(const LibraryChannels& channels) {
    const auto found = channelIds_.find(&channels);
    if (found != channelIds_.end()) return found->second;
    const auto id = static_cast<std::int64_t>(channelIds_.size()) + 1;
    channel_.Bind(1, id);
    channel_.Bind(2, static_cast<std::int64_t>(channels.wavelength.size()));
    channel_.BindBlob(3, FloatBlob(channels.wavelength));
    if (channels.fwhm.empty()) {
      channel_.BindNull(4);
    } else {
      channel_.BindBlob(4, FloatBlob(channels.fwhm));
    }
    Run(channel_);
    channelIds_.emplace(&channels, id);
    return id;
  }

  SqliteDatabase& db_;
  std::string searchPath_;
  std::optional<SearchBuilder> search_;
  SqliteStatement record_, spectrum_, file_, folder_, refused_, channel_;
  // The pool keeps every set alive for the whole run, so its address names it.
  std::map<const LibraryChannels*, std::int64_t> channelIds_;
  std::map<std::pair<int, std::string>, std::int64_t> fileIds_;
  std::set<std::pair<int, std::string>> folders_;
};

}  // namespace

namespace {
// The library an open index holds (its format checked by the caller);
// `files` gets the row in `files` of each entry's file.
Library ReadIndex(SqliteDatabase& db, const IndexQuery& query, const std::string& path,
                  std::vector<std::int64_t>* files = nullptr);
}  // namespace

bool IsSqliteFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[sizeof kSqliteHeader] = {};
  in.read(head, sizeof head);
  return in.gcount() == static_cast<std::streamsize>(sizeof head) &&
         std::memcmp(head, kSqliteHeader, sizeof head) == 0;
}

void WriteIndex(const std::vector<std::string>& paths, const fs::path& out, Overwrite overwrite,
                IndexSummary& summary, const std::vector<IndexAddition>& additions) {
  const fs::path folderPath = out.has_parent_path() ? out.parent_path() : fs::path(".");
  const std::string name = out.filename().string();
  const OutputFolder folder = OutputFolder::Open(folderPath);
  if (overwrite == Overwrite::kRefuse && folder.Holds(name)) {
    throw std::runtime_error(out.string() + " exists already; use --replace to overwrite it");
  }
  PendingFile file = folder.Begin(name);
  // Never published: it goes when the index is written (or not).
  PendingFile side = folder.Begin(name + ".search");
  {
    SqliteDatabase db =
        SqliteDatabase::Open(folder.TemporaryPath(file), SqliteMode::kCreate, out.string());
    IndexWriter writer(db, folder.TemporaryPath(side), out.string() + " (its full-text index)");
    ChannelPool channels;
    int number = 0;
    std::vector<std::string> roots;
    for (std::size_t r = 0; r < paths.size(); ++r) {
      const int root = static_cast<int>(r) + 1;
      FolderSummary read;
      std::error_code error;
      const bool folder = fs::is_directory(paths[r], error);
      ReadLibraryPath(
          paths[r],
          [&](Library::Entry entry) {
            // (The root is known once the first entry comes.)
            writer.Add(root, ++number, entry, folder ? read.root : std::string());
          },
          read, channels);
      // The references are relative to the library's root, which a folder
      // inside it (a USGS chapter) finds above itself.
      roots.push_back(AbsolutePath(read.root));
      writer.AddRoot(root, roots.back());
      for (const Refusal& refusal : read.refused) writer.Refused(root, refusal);
      summary.folder.passedOver += read.passedOver;
      if (!read.passedOverLine.empty()) summary.passedOverLines.push_back(read.passedOverLine);
      for (Refusal& refusal : read.refused) summary.folder.refused.push_back(std::move(refusal));
    }
    // An index of nothing is most often the wrong folder: written, it would
    // report success, and with --replace take the place of a good index.
    if (number == 0) {
      std::string named;
      for (const std::string& path : paths) named += (named.empty() ? "" : ", ") + path;
      throw std::runtime_error("no spectrum read from " + named + "; nothing written to " +
                               out.string());
    }
    writer.Finish(roots, number);
    summary.entries = number;
    summary.channelSets = writer.ChannelSets();
    if (!additions.empty()) {
      const Library library = ReadIndex(db, {}, out.string());
      for (const IndexAddition& add : additions) {
        db.Execute("BEGIN");
        add(db, library);
        db.Execute("COMMIT");
      }
    }
    db.Close();
  }
  if (::fsync(file.Fd()) != 0) {
    throw std::runtime_error(out.string() + ": cannot write: " + std::strerror(errno));
  }
  folder.Publish(file, name, overwrite);
}

namespace {

// A text of at least this many characters goes through the full-text
// index; a shorter one has no trigram to look up.
constexpr std::size_t kTrigram = 3;

std::size_t Characters(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// An FTS5 string: the text in double quotes, each quote doubled.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// The query that finds every record holding `form` (and some that do not):
// each of its trigrams, all of them. The index keeps no positions, so it
// cannot ask for them in order; the caller's comparison decides.
std::string TrigramQuery(std::string_view form) {
  std::vector<std::size_t> starts;  // of each character
  for (std::size_t i = 0; i < form.size(); ++i) {
    if ((static_cast<unsigned char>(form[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(form.size());
  std::vector<std::string_view> trigrams;
  for (std::size_t c = 0; c + kTrigram < starts.size(); ++c) {
    trigrams.push_back(form.substr(starts[c], starts[c + kTrigram] - starts[c]));
  }
  std::sort(trigrams.begin(), trigrams.end());
  trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
  std::string query;
  for (const std::string_view trigram : trigrams) {
    query += (query.empty() ? "" : " AND ") + Quoted(trigram);
  }
  return query;
}

void CheckIsIndex(SqliteDatabase& db) {
  SqliteStatement id = db.Prepare("PRAGMA application_id");
  SqliteStatement version = db.Prepare("PRAGMA user_version");
  if (!id.Step() || id.Integer(0) != kApplicationId) {
    throw std::runtime_error(db.Name() + ": an SQLite database, but no index made by litvis index");
  }
  if (!version.Step() || version.Integer(0) != kIndexVersion) {
    throw std::runtime_error(db.Name() + ": an index of another version of litvis (" +
                             std::to_string(version.Integer(0)) + "; this one reads " +
                             std::to_string(kIndexVersion) + "); make it again with litvis index");
  }
}

// Whether the files an index was made of are as they were: a stat of each
// of its folders (a file added or taken away changes one) and of each file
// asked about (every file, or those of the entries a run shows), on
// several threads, from its root's folder.
class FreshnessCheck {
 public:
  // `only`: the rows of `files` to check; every one when null.
  FreshnessCheck(SqliteDatabase& db, std::string shownAs, const std::vector<std::int64_t>* only)
      : shownAs_(std::move(shownAs)) {
    SqliteStatement roots = db.Prepare("SELECT root, path FROM roots");
    while (roots.Step()) {
      Root root;
      root.path = std::string(roots.Text(1));
      struct stat info {};
      // An index copied away from its files is read as it is.
      if (::stat(root.path.c_str(), &info) == 0) {
        root.present = true;
        if (S_ISDIR(info.st_mode)) root.fd = UniqueFd(::open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      }
      roots_.emplace(roots.Integer(0), std::move(root));
    }
    const auto add = [this](SqliteStatement& row, bool folder) {
      const auto root = roots_.find(row.Integer(0));
      if (root == roots_.end() || !root->second.present || !root->second.fd) return;
      files_.push_back({&root->second, std::string(row.Text(1)), folder ? -1 : row.Integer(2),
                        row.Integer(folder ? 2 : 3), false});
    };
    SqliteStatement folders = db.Prepare("SELECT root, path, modified_ns FROM folders ORDER BY rowid");
    while (folders.Step()) add(folders, true);
    if (only == nullptr) {
      SqliteStatement files =
          db.Prepare("SELECT root, path, size, modified_ns FROM files ORDER BY file");
      while (files.Step()) add(files, false);
    } else {
      SqliteStatement file =
          db.Prepare("SELECT root, path, size, modified_ns FROM files WHERE file = ?");
      for (const std::int64_t id : *only) {
        file.Bind(1, id);
        if (file.Step()) add(file, false);
        file.Reset();
      }
    }
    const std::size_t threads = std::min<std::size_t>(4, (files_.size() + 255) / 256);
    for (std::size_t t = 0; t < threads; ++t) {
      threads_.emplace_back([this, t, threads] {
        for (std::size_t i = t; i < files_.size(); i += threads) Check(files_[i]);
      });
    }
    if (threads == 0) {
      for (File& file : files_) Check(file);
    }
  }

  ~FreshnessCheck() { Join(); }

  // The line, when a file (or a folder) has changed since.
  std::optional<std::string> Note() {
    Join();
    std::string first;
    int changed = 0;
    for (const File& file : files_) {
      if (!file.changed) continue;
      if (changed++ == 0) first = file.path == "." ? file.root->path : file.root->path + "/" + file.path;
    }
    if (changed == 0) return std::nullopt;
    return shownAs_ + " is older than its files: " + first + " has changed since it was made" +
           (changed > 1 ? " (and " + std::to_string(changed - 1) + " more)" : "") +
           "; run litvis index again";
  }

 private:
  struct Root {
    std::string path;
    bool present = false;
    UniqueFd fd;
  };
  struct File {
    const Root* root;
    std::string path;
    std::int64_t size;  // -1: a folder, whose time alone tells
    std::int64_t modifiedNs;
    bool changed;
  };

  static void Check(File& file) {
    struct stat info {};
    const int found = ::fstatat(file.root->fd.Get(), file.path.c_str(), &info, 0);
    file.changed = found != 0 ||
                   (file.size >= 0 && static_cast<std::int64_t>(info.st_size) != file.size) ||
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                           info.st_mtim.tv_nsec !=
                       file.modifiedNs;
  }

  void Join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  std::string shownAs_;
  std::map<std::int64_t, Root> roots_;
  std::vector<File> files_;
  std::vector<std::thread> threads_;
};

}  // namespace

Library OpenIndex(const std::string& path, const IndexQuery& query,
                  std::vector<std::string>& notes) {
  if (!IsSqliteFile(path)) throw std::runtime_error(path + ": not an index made by litvis index");
  SqliteDatabase db = SqliteDatabase::Open(path, SqliteMode::kReadOnly, path);
  CheckIsIndex(db);
  // One read transaction for every query: each would take and drop the
  // file's lock and check its pages anew otherwise.
  db.Execute("BEGIN");
  std::optional<std::string> note;
  std::optional<Library> library;
  if (query.find) {
    // A search shows a few entries: only their files need be as they were.
    std::vector<std::int64_t> files;
    library = ReadIndex(db, query, path, &files);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    note = FreshnessCheck(db, path, &files).Note();
  } else {
    FreshnessCheck fresh(db, path, nullptr);  // beside the reading
    library = ReadIndex(db, query, path);
    note = fresh.Note();
  }
  db.Execute("COMMIT");
  if (note) notes.push_back(std::move(*note));
  return std::move(*library);
}

namespace {

Library ReadIndex(SqliteDatabase& db, const IndexQuery& query, const std::string& path,
                  std::vector<std::int64_t>* files) {
  std::map<std::int64_t, std::shared_ptr<const LibraryChannels>> channels;
  if (query.spectra) {
    SqliteStatement rows =
        db.Prepare("SELECT channels, wavelength_um, fwhm_um, count FROM channels");
    while (rows.Step()) {
      // A blob of another length than its count would pair a value with
      // another channel's wavelength, or read past the channels' end.
      const std::string where = path + ": channels " + std::to_string(rows.Integer(0));
      const std::int64_t count = rows.Integer(3);
      auto set = std::make_shared<LibraryChannels>();
      set->wavelength = CheckedFloats(rows.Blob(1), count, where + ": wavelength_um");
      if (!rows.IsNull(2)) set->fwhm = CheckedFloats(rows.Blob(2), count, where + ": fwhm_um");
      channels.emplace(rows.Integer(0), std::move(set));
    }
  }

  const std::vector<RecordColumn>& keys = RecordColumns();
  std::string columns =
      "records.entry, records.format, files.path, files.size, files.modified_ns, records.file";
  // (files.path is relative to the entry's root.)
  for (const RecordColumn& key : keys) columns += ", records." + SqlName(key.key);
  const int firstKey = 6;
  const int spectrumColumn = firstKey + static_cast<int>(keys.size());
  if (query.spectra) columns += ", spectra.channels, spectra.reflectance";
  std::string sql = "SELECT " + columns + " FROM records LEFT JOIN files ON files.file = records.file";
  if (query.spectra) sql += " LEFT JOIN spectra USING(entry)";
  std::optional<std::string> phrase;
  if (query.find) {
    const std::string form = SearchForm(*query.find);
    // A text that is no UTF-8 is compared byte for byte by the scan alone.
    if (Characters(form) >= kTrigram && IsValidUtf8(form)) phrase = TrigramQuery(form);
  }
  if (phrase) sql += " WHERE records.entry IN (SELECT rowid FROM search WHERE search MATCH ?)";
  sql += " ORDER BY records.entry";
  SqliteStatement rows = db.Prepare(sql);
  if (phrase) rows.Bind(1, *phrase);

  std::vector<Library::Entry> entries;
  while (rows.Step()) {
    Library::Entry entry;
    entry.number = static_cast<int>(rows.Integer(0));
    entry.format = std::string(rows.Text(1));
    entry.file.path = std::string(rows.Text(2));
    entry.file.size = static_cast<std::uint64_t>(rows.Integer(3));
    entry.file.modifiedNs = rows.Integer(4);
    if (files != nullptr) files->push_back(rows.Integer(5));
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const int column = firstKey + static_cast<int>(k);
      if (rows.IsNull(column)) continue;
      const std::string text(rows.Text(column));
      if (!keys[k].list) {
        entry.record.emplace_back(keys[k].key, text);
        continue;
      }
      const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
      if (!list.is_array()) throw std::runtime_error(path + ": entry " + std::to_string(entry.number) + ": " + keys[k].key + " is no list");
      for (const nlohmann::json& item : list) {
        if (item.is_string()) entry.record.emplace_back(keys[k].key, item.get<std::string>());
      }
    }
    entry.reference = std::string(RecordText(entry.record, "reference"));
    if (query.spectra && !rows.IsNull(spectrumColumn)) {
      const auto set = channels.find(rows.Integer(spectrumColumn));
      if (set != channels.end()) {
        entry.channels = set->second;
        entry.values = CheckedFloats(
            rows.Blob(spectrumColumn + 1), static_cast<std::int64_t>(set->second->wavelength.size()),
            path + ": entry " + std::to_string(entry.number) + ": reflectance");
      }
    }
    entries.push_back(std::move(entry));
  }
  std::vector<Refusal> refused;
  SqliteStatement refusals = db.Prepare("SELECT reference, reason FROM refused ORDER BY rowid");
  while (refusals.Step()) {
    refused.push_back({std::string(refusals.Text(0)), std::string(refusals.Text(1))});
  }
  return Library::FromEntries(Library::Kind::kIndex, path, std::move(entries), std::move(refused));
}

}  // namespace

}  // namespace litvis
