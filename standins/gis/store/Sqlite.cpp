#include "standins/gis/store/Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qiro::gisstore {

namespace {

[[noreturn]] void ThrowSql(sqlite3* db, std::string_view what) {
  std::string text(what);
  StoreCode code = StoreCode::Sql;
  if (db) {
    text += ": ";
    text += sqlite3_errmsg(db);
    const int primary = sqlite3_errcode(db) & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) code = StoreCode::Locked;
  }
  throw StoreError(code, text);
}

// Other writers (the service, the tool, the administrator) may hold a file
// briefly; wait a bounded time rather than fail at once.
constexpr int kDefaultLockWaitMs = 5000;

// SQLite makes the write-ahead log and its index ("-wal", "-shm") with the
// mode of the database file. Made while the file was write-protected, they
// stay so once it may be written, and every connection would still be
// read-only: a process that may write the file gives them its mode again.
void RestoreSideFileModes(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return;
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string side = path + suffix;
    if (::faccessat(AT_FDCWD, side.c_str(), W_OK, AT_EACCESS) == 0) continue;
    const int fd = ::open(side.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, file.st_mode & 0777);  // best effort
    ::close(fd);
  }
}

}  // namespace

std::string QuoteName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    ThrowSql(db, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(value))
    rc = sqlite3_bind_null(stmt_, index);
  else if (auto* i = std::get_if<int64_t>(&value))
    rc = sqlite3_bind_int64(stmt_, index, *i);
  else if (auto* d = std::get_if<double>(&value))
    rc = sqlite3_bind_double(stmt_, index, *d);
  else {
    const auto& s = std::get<std::string>(value);
    rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) ThrowSql(db_, "bind");
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size) {
  // A zero-length blob is still a blob, not NULL.
  if (sqlite3_bind_blob64(stmt_, index, size ? data : "", size, SQLITE_TRANSIENT) != SQLITE_OK) ThrowSql(db_, "bind");
  return *this;
}

Statement& Statement::BindAll(const std::vector<Value>& values) {
  for (size_t i = 0; i < values.size(); ++i) Bind(static_cast<int>(i + 1), values[i]);
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  ThrowSql(db_, "step");
}

void Statement::Run() {
  while (Step()) {}
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::ColumnName(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

Value Statement::Column(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_NULL: return std::monostate{};
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, index);
    default: return ColumnText(index);
  }
}

int64_t Statement::ColumnInt(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::ColumnText(int index) const {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text ? std::string(text, sqlite3_column_bytes(stmt_, index)) : std::string();
}

std::string Statement::ColumnBlob(int index) const {
  auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  return data ? std::string(data, sqlite3_column_bytes(stmt_, index)) : std::string();
}

bool Statement::ColumnIsNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

Database::Database(const std::string& path, Mode mode, int newFilePageSize) : path_(path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == Mode::CreateIfMissing) flags |= SQLITE_OPEN_CREATE;
  RestoreSideFileModes(path);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(StoreCode::NotFound, "cannot open the file: " + text);
  }
  sqlite3_busy_timeout(db_, kDefaultLockWaitMs);
  sqlite3_extended_result_codes(db_, 1);
  // Write-ahead log: the service writes while a person reads with the tool,
  // and a commit costs no sync of the whole file. The log is copied back
  // (with a sync of both files) after 10 000 pages rather than 1 000: a
  // write pass commits every record on its own, one page or more each, and
  // would otherwise wait for the disk every thousand records.
  try {
    // Only an empty file takes a page size: before its first page is written.
    if (newFilePageSize > 0) Exec("PRAGMA page_size = " + std::to_string(newFilePageSize));
    Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 10000");
  } catch (const StoreError&) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(StoreCode::NotFound, "the file is not a database");
  }
}

Database::~Database() {
  reused_.clear();
  sqlite3_close_v2(db_);
}

Statement& Database::Kept(std::string_view sql) {
  auto found = reused_.find(sql);
  if (found == reused_.end()) found = reused_.emplace(std::string(sql), std::make_unique<Statement>(db_, sql)).first;
  return *found->second;
}

int64_t Database::FileDataVersion() const {
  unsigned int version = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return -1;
  return version;
}

void Database::Exec(std::string_view sql) {
  std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ThrowSql(db_, "exec");
}

int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Database::Changes() const { return sqlite3_changes(db_); }
void Database::SetLockWait(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }
bool Database::ReadOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

Transaction::Transaction(Database& db) : db_(db) {
  if (!db_.begin_) db_.begin_ = &db_.Kept("BEGIN IMMEDIATE");
  ReusedStatement(*db_.begin_)->Run();
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    db_.Reuse("ROLLBACK")->Run();
  } catch (const StoreError&) {
    // Nothing was begun, or SQLite rolled back by itself already.
  }
}

void Transaction::Commit() {
  if (!db_.commit_) db_.commit_ = &db_.Kept("COMMIT");
  ReusedStatement(*db_.commit_)->Run();
  done_ = true;
}

std::vector<ColumnInfo> TableColumns(Database& db, std::string_view schema, std::string_view table) {
  // The table-valued pragma takes its arguments as bound values.
  auto st = db.Prepare("SELECT name, type, pk FROM pragma_table_info(?1, ?2)");
  st.Bind(1, std::string(table)).Bind(2, std::string(schema));
  std::vector<ColumnInfo> columns;
  while (st.Step()) columns.push_back({st.ColumnText(0), st.ColumnText(1), st.ColumnInt(2) != 0});
  return columns;
}

}  // namespace qiro::gisstore
