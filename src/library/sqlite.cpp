/*
 * Wraps the SQLite C interface, reached through a table of functions loaded from the shared
 * library at run time, in owning database and statement objects. A database is opened, prepares
 * statements and is closed by Close() or its destructor; a statement is bound, stepped row by row,
 * read by column, and reset before it is bound again. Failed opens, executions, preparations,
 * bindings and steps become SqliteError, prefixed with the name the database was opened under,
 * which each statement carries too.
 */
#include "library/sqlite.h"

#include "loader/shared_library.h"

namespace litvis {

namespace {

// Pairs the member name used in this file with the library's symbol; a further SQLite call needs a
// row here first.
#define LITVIS_SQLITE_FUNCTIONS(F) \
  F(OpenV2, sqlite3_open_v2) \
  F(CloseV2, sqlite3_close_v2) \
  F(ErrMsg, sqlite3_errmsg) \
  F(ErrStr, sqlite3_errstr) \
  F(Exec, sqlite3_exec) \
  F(Free, sqlite3_free) \
  F(PrepareV2, sqlite3_prepare_v2) \
  F(Finalize, sqlite3_finalize) \
  F(Step, sqlite3_step) \
  F(Reset, sqlite3_reset) \
  F(ClearBindings, sqlite3_clear_bindings) \
  F(BindInt64, sqlite3_bind_int64) \
  F(BindText64, sqlite3_bind_text64) \
  F(BindBlob64, sqlite3_bind_blob64) \
  F(BindNull, sqlite3_bind_null) \
  F(ColumnType, sqlite3_column_type) \
  F(ColumnInt64, sqlite3_column_int64) \
  F(ColumnText, sqlite3_column_text) \
  F(ColumnBlob, sqlite3_column_blob) \
  F(ColumnBytes, sqlite3_column_bytes) \
  F(ColumnCount, sqlite3_column_count) \
  F(ColumnName, sqlite3_column_name) \
  F(LibVersion, sqlite3_libversion) \
  F(ExtendedResultCodes, sqlite3_extended_result_codes) \
  F(Changes, sqlite3_changes)

struct SqliteApi {
  static constexpr char kSoname[] = "libsqlite3.so.0";
  static constexpr char kPurpose[] = "library indexes";
  LITVIS_LIBRARY_FUNCTIONS(LITVIS_SQLITE_FUNCTIONS)
};

const SqliteApi& Sqlite() { return LoadLibraryOnce<SqliteApi>(); }

}  // namespace

SqliteDatabase SqliteDatabase::Open(const std::string& path, SqliteMode mode,
                                    const std::string& shownAs) {
  const SqliteApi& api = Sqlite();
  SqliteDatabase opened;
  opened.name_ = shownAs.empty() ? path : shownAs;
  // No shared cache, no URI names: the path is a file's path and nothing
  // else, whatever characters it holds.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  // Read-only fails on a missing file, while the other mode creates it. With SQLITE_OPEN_NOMUTEX
  // one connection must not be used by two threads at once.
  flags |= mode == SqliteMode::kReadOnly ? SQLITE_OPEN_READONLY
                                         : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int code = api.OpenV2(path.c_str(), &opened.db_, flags, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails, and it holds the fuller message;
    // without one only the code can be explained. The text is copied before the throw, since
    // unwinding closes the handle.
    const std::string why = opened.db_ != nullptr ? api.ErrMsg(opened.db_) : api.ErrStr(code);
    throw SqliteError(opened.name_ + ": cannot open the index: " + why);
  }
  api.ExtendedResultCodes(opened.db_, 1);
  return opened;
}

SqliteDatabase::~SqliteDatabase() {
  if (db_ != nullptr) Sqlite().CloseV2(db_);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), name_(std::move(other.name_)) {}

// The connection already held is closed first, and the source is left null so that its destructor
// closes nothing.
SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) Sqlite().CloseV2(db_);
    db_ = std::exchange(other.db_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

// The message is that of the connection's latest call, so call this before any other call on it.
void SqliteDatabase::Fail(std::string_view what) const {
  throw SqliteError(name_ + ": " + std::string(what) + ": " +
                    (db_ != nullptr ? Sqlite().ErrMsg(db_) : "not open"));
}

void SqliteDatabase::Execute(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view need not have.
  const std::string text(sql);
  char* message = nullptr;
  const SqliteApi& api = Sqlite();
  if (api.Exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string why = message != nullptr ? message : api.ErrMsg(db_);
    // The message is SQLite's own allocation: copied above, then given back here; freeing null
    // does nothing.
    api.Free(message);
    throw SqliteError(name_ + ": " + why);
  }
}

SqliteStatement SqliteDatabase::Prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed, so no terminating zero is needed. Only the first statement in `sql` is
  // compiled.
  if (Sqlite().PrepareV2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
      SQLITE_OK) {
    Fail("cannot read the index");
  }
  return SqliteStatement(statement, name_);
}

int SqliteDatabase::Changes() const { return Sqlite().Changes(db_); }

// Unlike the destructor, this reports a failure. A second call does nothing. Statements still
// alive keep the connection open inside SQLite until the last of them is finalized.
void SqliteDatabase::Close() {
  if (db_ == nullptr) return;
  if (Sqlite().CloseV2(db_) != SQLITE_OK) Fail("cannot close");
  db_ = nullptr;
}

SqliteStatement::~SqliteStatement() {
  if (statement_ != nullptr) Sqlite().Finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), name_(std::move(other.name_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    if (statement_ != nullptr) Sqlite().Finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

void SqliteStatement::Check(int code, std::string_view what) const {
  if (code == SQLITE_OK) return;
  const SqliteApi& api = Sqlite();
  // Explained from the code alone, because a statement keeps no connection to ask.
  throw SqliteError(name_ + ": " + std::string(what) + ": " + api.ErrStr(code));
}

void SqliteStatement::Bind(int parameter, std::int64_t value) {
  Check(Sqlite().BindInt64(statement_, parameter, value), "cannot bind a value");
}

// Parameters count from 1, columns from 0. SQLITE_TRANSIENT makes SQLite copy the text, so the
// caller's buffer may go once this returns.
void SqliteStatement::Bind(int parameter, std::string_view text) {
  Check(Sqlite().BindText64(statement_, parameter, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8),
        "cannot bind a text");
}

void SqliteStatement::BindBlob(int parameter, std::span<const std::uint8_t> bytes) {
  // An empty blob is still a blob, not NULL: SQLite takes a null pointer
  // for NULL.
  static const std::uint8_t none = 0;
  Check(Sqlite().BindBlob64(statement_, parameter, bytes.empty() ? &none : bytes.data(),
                            bytes.size(), SQLITE_TRANSIENT),
        "cannot bind a blob");
}

void SqliteStatement::BindNull(int parameter) {
  Check(Sqlite().BindNull(statement_, parameter), "cannot bind a value");
}

// True means a row is ready to read, false that the statement has finished; any other code throws.
bool SqliteStatement::Step() {
  const SqliteApi& api = Sqlite();
  const int code = api.Step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  throw SqliteError(name_ + ": " + api.ErrStr(code));
}

void SqliteStatement::Reset() {
  const SqliteApi& api = Sqlite();
  // Resetting comes first, as SQLite refuses to bind to a statement in mid-run. Its result only
  // repeats an error Step() has already thrown.
  api.Reset(statement_);
  // A reset alone keeps the old values; cleared, a parameter not bound again is NULL.
  api.ClearBindings(statement_);
}

bool SqliteStatement::IsNull(int column) const {
  return Sqlite().ColumnType(statement_, column) == SQLITE_NULL;
}

// NULL reads as 0 here; IsNull() tells the two apart.
std::int64_t SqliteStatement::Integer(int column) const {
  return Sqlite().ColumnInt64(statement_, column);
}

std::string_view SqliteStatement::Text(int column) const {
  const SqliteApi& api = Sqlite();
  // The text is fetched before its length, since fetching may convert the value and change its
  // byte count. The view lasts only until the next Step(), Reset() or the statement's end.
  const unsigned char* text = api.ColumnText(statement_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(api.ColumnBytes(statement_, column))};
}

std::span<const std::uint8_t> SqliteStatement::Blob(int column) const {
  const SqliteApi& api = Sqlite();
  const void* blob = api.ColumnBlob(statement_, column);
  // SQLite gives a null pointer for an empty blob as well as for NULL, so both come back as an
  // empty span.
  if (blob == nullptr) return {};
  return {static_cast<const std::uint8_t*>(blob),
          static_cast<std::size_t>(api.ColumnBytes(statement_, column))};
}

int SqliteStatement::ColumnCount() const { return Sqlite().ColumnCount(statement_); }

std::string SqliteStatement::ColumnName(int column) const {
  const char* name = Sqlite().ColumnName(statement_, column);
  return name != nullptr ? name : "";
}

// The version of the library loaded at run time, not of the header compiled against.
std::string SqliteVersion() { return std::string("SQLite ") + Sqlite().LibVersion(); }

// Makes a string literal, doubling single quotes: it's becomes 'it''s'.
std::string SqlQuoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Makes an identifier, such as a column name, doubling double quotes: a"b becomes "a""b".
std::string SqlName(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace litvis
