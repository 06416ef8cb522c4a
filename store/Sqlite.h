#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A failed SQLite call: the text names the database file and SQLite's own message.
class ESqliteError : public std::runtime_error {
 public:
  ESqliteError(int code, const std::string& text) : std::runtime_error(text), Code(code) {}
  int Code;  // SQLite's primary result code (SQLITE_FULL, SQLITE_BUSY, ...)
};

// One connection to a database file, closed with the object. Not safe for several threads at
// once: the owner serialises its use.
class TSqliteDb {
 public:
  // aReadOnly opens an existing file for reading only; else the file is created when missing.
  TSqliteDb(const std::string& fileName, bool aReadOnly = false);
  ~TSqliteDb();
  TSqliteDb(const TSqliteDb&) = delete;
  TSqliteDb& operator=(const TSqliteDb&) = delete;

  // Runs statements of fixed text (the schema, pragmas, transactions), never input.
  void Execute(const char* sql);
  int64_t LastInsertId() const;
  // How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
  void SetBusyTimeout(int milliseconds);
  const std::string& FileName() const { return FFileName; }
  sqlite3* Handle() const { return FDb; }
  // Raises the error of the last call when aCode is not a success; what (or nullptr) names the
  // step in the message.
  void Check(int aCode, const char* what) const;

 private:
  sqlite3* FDb = nullptr;
  std::string FFileName;
};

// One prepared statement. Parameters are numbered from 1, columns from 0.
class TSqliteStatement {
 public:
  TSqliteStatement(TSqliteDb& db, const char* sql);
  ~TSqliteStatement();
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  TSqliteStatement& Bind(int index, int64_t value);
  TSqliteStatement& Bind(int index, std::string_view text);
  TSqliteStatement& BindBlob(int index, const void* data, size_t size);
  // Binds without a copy: the text must stay until the statement is reset (a bulk insert's).
  TSqliteStatement& BindView(int index, std::string_view text);
  TSqliteStatement& BindBlobView(int index, std::string_view data);
  // The next row: true while there is one; false once done.
  bool Step();
  // Steps a statement that returns no rows and resets it for the next use.
  void Run();
  // Ready for new parameters; the old ones are cleared.
  void Reset();

  int64_t Int(int column) const;
  std::string Text(int column) const;

 private:
  TSqliteDb& FDb;
  sqlite3_stmt* FStatement = nullptr;
};
