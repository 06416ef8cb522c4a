/*
 * Wraps SQLite's C interface in two owning objects, a connection and a prepared statement, whose
 * destructors release the handles. Result codes of opening, preparing, binding and stepping become
 * ESqliteError, most of them through Check. A statement is used in rounds: bind, step, read
 * columns while Step returns true, then reset before binding again. It keeps a reference to its
 * connection, which therefore has to outlive it.
 */
#include "store/Sqlite.h"

#include <sqlite3.h>

#include <mutex>

namespace {

// SQLite's count of the memory it holds takes a global lock at every allocation; nothing here
// reads it. Set before the library starts, with its first connection.
void ConfigureOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

TSqliteDb::TSqliteDb(const std::string& fileName, bool aReadOnly) : FFileName(fileName) {
  ConfigureOnce();
  const int flags = aReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int code = sqlite3_open_v2(fileName.c_str(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the message; it is null when SQLite
    // could not allocate one. The handle is closed here because the destructor does not run when a
    // constructor throws.
    const std::string text = FDb != nullptr ? sqlite3_errmsg(FDb) : sqlite3_errstr(code);
    sqlite3_close(FDb);
    FDb = nullptr;
    throw ESqliteError(code & 0xFF, "Message store \"" + fileName + "\": " + text);
  }
  sqlite3_extended_result_codes(FDb, 0);
}

TSqliteDb::~TSqliteDb() {
  sqlite3_close_v2(FDb);
}

void TSqliteDb::Check(int aCode, const char* what) const {
  if (aCode == SQLITE_OK || aCode == SQLITE_ROW || aCode == SQLITE_DONE) return;
  // A step says what failed in SQLite's words alone: "database or disk is full".
  const std::string place = what != nullptr ? std::string(" (") + what + ")" : "";
  // The low byte is the primary code: 266 (0x10A, a failed read) becomes 10, SQLITE_IOERR. The
  // message is the connection's latest, so no other call on it may come between the failure and
  // this line.
  throw ESqliteError(aCode & 0xFF, "Message store \"" + FFileName + "\"" + place + ": " + sqlite3_errmsg(FDb));
}

void TSqliteDb::Execute(const char* sql) {
  Check(sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr), sql);
}

void TSqliteDb::SetBusyTimeout(int milliseconds) {
  Check(sqlite3_busy_timeout(FDb, milliseconds), "busy timeout");
}

int64_t TSqliteDb::LastInsertId() const {
  return sqlite3_last_insert_rowid(FDb);
}

TSqliteStatement::TSqliteStatement(TSqliteDb& db, const char* sql) : FDb(db) {
  FDb.Check(sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &FStatement, nullptr), sql);
}

TSqliteStatement::~TSqliteStatement() {
  sqlite3_finalize(FStatement);
}

TSqliteStatement& TSqliteStatement::Bind(int index, int64_t value) {
  FDb.Check(sqlite3_bind_int64(FStatement, index, value), "bind");
  return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, std::string_view text) {
  // SQLite copies the text here, so the caller's buffer may go at once. A view whose data pointer
  // is null binds NULL, not empty text.
  FDb.Check(sqlite3_bind_text64(FStatement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
            "bind");
  return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(int index, const void* data, size_t size) {
  FDb.Check(sqlite3_bind_blob64(FStatement, index, data, size, SQLITE_TRANSIENT), "bind");
  return *this;
}

TSqliteStatement& TSqliteStatement::BindView(int index, std::string_view text) {
  FDb.Check(sqlite3_bind_text64(FStatement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8),
            "bind");
  return *this;
}

TSqliteStatement& TSqliteStatement::BindBlobView(int index, std::string_view data) {
  FDb.Check(sqlite3_bind_blob64(FStatement, index, data.data(), data.size(), SQLITE_STATIC), "bind");
  return *this;
}

bool TSqliteStatement::Step() {
  const int code = sqlite3_step(FStatement);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // The statement must be usable again after a failure (a full disk that gets space again).
  sqlite3_reset(FStatement);
  FDb.Check(code, nullptr);
  return false;
}

void TSqliteStatement::Run() {
  Step();
  Reset();
}

void TSqliteStatement::Reset() {
  sqlite3_reset(FStatement);
  // A reset alone keeps the parameters, including pointers from BindView to text that may be gone
  // by the next step.
  sqlite3_clear_bindings(FStatement);
}

int64_t TSqliteStatement::Int(int column) const {
  return sqlite3_column_int64(FStatement, column);
}

std::string TSqliteStatement::Text(int column) const {
  // Reading as a blob takes the bytes unconverted, embedded zeros included. NULL and empty values
  // both give an empty string.
  const auto* data = static_cast<const char*>(sqlite3_column_blob(FStatement, column));
  const int size = sqlite3_column_bytes(FStatement, column);
  return data != nullptr ? std::string(data, static_cast<size_t>(size)) : std::string();
}
