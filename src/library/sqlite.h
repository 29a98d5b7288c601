#pragma once
// The embedded SQLite database an index is, through the few calls litvis
// makes of it. Only SQLite's header is used at build time: the library is
// loaded the first time an index is opened or written, so the viewer and
// every run on the disks start without it.
//
//   SqliteDatabase db = SqliteDatabase::Open(path, SqliteMode::kReadOnly);
//   SqliteStatement select = db.Prepare("SELECT reference FROM records WHERE entry = ?");
//   select.Bind(1, 7);
//   while (select.Step()) use(select.Text(0));
//
// Every failure is a SqliteError whose text names the database file and
// says what SQLite said.

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace litvis {

class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SqliteMode {
  kReadOnly,  // an index as a library: nothing is ever written to it
  kCreate,    // a new database at a path where nothing is yet
};

class SqliteStatement;

class SqliteDatabase {
 public:
  // Raises SqliteError (or LibraryError when SQLite cannot be loaded).
  // `shownAs` names the file in messages; the path may be one of the
  // process's own (/proc/self/fd/N/name) while the file is being written.
  static SqliteDatabase Open(const std::string& path, SqliteMode mode,
                             const std::string& shownAs = {});

  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(SqliteDatabase&& other) noexcept;
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Statements without results, separated by semicolons.
  void Execute(std::string_view sql);
  SqliteStatement Prepare(std::string_view sql);
  // The rows the last INSERT, UPDATE or DELETE changed.
  int Changes() const;
  // Closes the database; SqliteError when it cannot be (a statement left
  // open). Safe to call twice.
  void Close();

  const std::string& Name() const { return name_; }
  [[noreturn]] void Fail(std::string_view what) const;

 private:
  sqlite3* db_ = nullptr;
  std::string name_;
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1, columns from 0, as SQLite's own calls do.
  // Text and blobs are copied by SQLite, so the arguments may go at once.
  void Bind(int parameter, std::int64_t value);
  void Bind(int parameter, std::string_view text);
  void BindBlob(int parameter, std::span<const std::uint8_t> bytes);
  void BindNull(int parameter);

  // True while a row is there to read; false once the statement is done.
  bool Step();
  // Ready to run again with new values.
  void Reset();

  bool IsNull(int column) const;
  std::int64_t Integer(int column) const;
  std::string_view Text(int column) const;  // valid until the next Step
  std::span<const std::uint8_t> Blob(int column) const;
  int ColumnCount() const;
  std::string ColumnName(int column) const;

 private:
  friend class SqliteDatabase;
  SqliteStatement(sqlite3_stmt* statement, std::string name)
      : statement_(statement), name_(std::move(name)) {}
  void Check(int code, std::string_view what) const;

  sqlite3_stmt* statement_ = nullptr;
  std::string name_;  // the database's, for messages
};

// "SQLite 3.40.1", for messages and the index's own description.
std::string SqliteVersion();

// A text as an SQL string literal: in single quotes, each quote doubled.
std::string SqlQuoted(std::string_view text);
// A name (a table's, a column's) as SQL quotes one: in double quotes.
std::string SqlName(std::string_view name);

}  // namespace litvis
