// Thin RAII layer over sqlite3: a connection, prepared statements with bound
// values, and a transaction that rolls back unless committed. Every value
// reaches SQL through a bound parameter; identifiers go through QuoteName.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qiro::gisstore {

// A stored value: NULL, integer, real or UTF-8 text.
using Value = std::variant<std::monostate, int64_t, double, std::string>;

// Failure of the storage layer. `code` is one of the StoreCode values below;
// the text never carries a path with credentials.
enum class StoreCode : int32_t {
  Sql = 1,       // SQLite reported an error
  NotFound = 2,  // no record, query, table or field of that name or key
  BadName = 3,   // an identifier or path part that is not acceptable
  Exists = 4,    // a query, table or item of that name already exists
  BadValue = 5,  // a value or type code that cannot be stored
  Denied = 6,    // wrong account or a path outside the configured folders
  Injected = 7,  // failure forced by a test hook
  Locked = 8,    // another connection holds the file locked beyond the wait
};

class StoreError : public std::runtime_error {
 public:
  StoreError(StoreCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
  StoreCode code() const { return code_; }

 private:
  StoreCode code_;
};

// "name" with embedded quotes doubled: the only way identifiers enter SQL.
std::string QuoteName(std::string_view name);

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds by 1-based position; returns *this for chaining.
  Statement& Bind(int index, const Value& value);
  Statement& BindBlob(int index, const void* data, size_t size);
  // Binds all values from position 1 on.
  Statement& BindAll(const std::vector<Value>& values);

  // True while a row is available.
  bool Step();
  // Runs to completion (for statements without rows).
  void Run();
  void Reset();

  int ColumnCount() const;
  std::string ColumnName(int index) const;
  Value Column(int index) const;
  int64_t ColumnInt(int index) const;
  std::string ColumnText(int index) const;
  std::string ColumnBlob(int index) const;
  bool ColumnIsNull(int index) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database;

// A statement the connection keeps prepared; reset (its read ended, its
// bindings cleared) when the lease ends, whatever happens while it runs.
class ReusedStatement {
 public:
  explicit ReusedStatement(Statement& st) : st_(st) {}
  ~ReusedStatement() { st_.Reset(); }
  ReusedStatement(const ReusedStatement&) = delete;
  ReusedStatement& operator=(const ReusedStatement&) = delete;
  Statement* operator->() { return &st_; }
  Statement& operator*() { return st_; }

 private:
  Statement& st_;
};

class Database {
 public:
  enum class Mode { OpenExisting, CreateIfMissing };
  // `newFilePageSize` (a power of two from 512 to 65536) applies to a file
  // this call creates; 0 leaves SQLite's default.
  Database(const std::string& path, Mode mode, int newFilePageSize = 0);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // For fixed statements without parameters (schema set-up).
  void Exec(std::string_view sql);
  Statement Prepare(std::string_view sql) { return Statement(db_, sql); }
  // The statement for `sql`, prepared once for the life of the connection.
  ReusedStatement Reuse(std::string_view sql) { return ReusedStatement(Kept(sql)); }
  // The same statement, for a caller that keeps it at hand (valid as long as
  // the connection) and leases it with ReusedStatement.
  Statement& Kept(std::string_view sql);
  // The main file's change counter as this connection last saw it: it
  // moves with every commit, this connection's own included, and with
  // another connection's commit once a transaction here has begun. No
  // statement runs for it.
  int64_t FileDataVersion() const;
  int64_t LastInsertId() const;
  int Changes() const;
  // How long a write waits for another connection's lock before it fails
  // with StoreCode::Locked.
  void SetLockWait(int milliseconds);
  // True when SQLite opened the file for reading only (it was
  // write-protected then): every write is refused on this connection.
  bool ReadOnly() const;
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> reused_;
  // Transactions' own statements, at hand without a lookup.
  Statement* begin_ = nullptr;
  Statement* commit_ = nullptr;
  friend class Transaction;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed; both statements
// stay prepared on the connection.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool done_ = false;
};

// Column names and declared types of a table, from the schema itself.
struct ColumnInfo {
  std::string name;
  std::string type;
  bool primaryKey = false;
};
std::vector<ColumnInfo> TableColumns(Database& db, std::string_view schema, std::string_view table);

}  // namespace qiro::gisstore
