/*
 * Keeps a layer's data in the ql_ tables of one SQLite file and hands rows out as plain structs.
 * Create lays the tables down, and the constructor refuses a file without them. Lookups of
 * databases by id go through a list held in memory: ReadDatabases fills it, DatabaseById answers
 * from it while it is young, and adding or removing a database drops it. Single settings share one
 * key/value table through Meta and PutMeta. Items, settings, object types and objects are written
 * as upserts, so a second write under the same key replaces the first.
 */
#include "standins/gis/store/LayerFile.h"

#include <filesystem>

#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/Names.h"

namespace qiro::gisstore {

namespace {

// AUTOINCREMENT on ql_databases keeps the id of a removed database from being given out again;
// AddDatabase builds file names from these ids, so a new database does not take over an old one's
// name. The value column of ql_meta has no declared type, so SQLite keeps an integer as an
// integer, which OwnDatabaseId and HasThemes rely on.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS ql_meta(key TEXT PRIMARY KEY, value);
CREATE TABLE IF NOT EXISTS ql_items(name TEXT PRIMARY KEY, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS ql_databases(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, file TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ql_object_types(
  position INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, database_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS ql_objects(
  id INTEGER PRIMARY KEY, type_key TEXT NOT NULL, flag INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS ql_theme_log(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL DEFAULT (datetime('now')),
  object_id INTEGER, database_id INTEGER, query TEXT, field TEXT);
)sql";

// Counted in bytes, so 64 two-byte UTF-8 letters fill it. The message in AddDatabase repeats the
// number.
constexpr size_t kMaxDisplayName = 128;

// The statement must select id, name and file in this order.
LayerDatabaseInfo ReadDatabase(Statement& st) { return {st.ColumnInt(0), st.ColumnText(1), st.ColumnText(2)}; }

}  // namespace

void LayerFile::Create(const std::string& path) {
  // Checked first because the IF NOT EXISTS clauses would otherwise add the layer's tables to
  // whatever database is already there.
  if (std::filesystem::exists(path)) throw StoreError(StoreCode::Exists, "the layer file exists already");
  Database db(path, Database::Mode::CreateIfMissing);
  db.Exec(kSchema);
}

LayerFile::LayerFile(const std::string& path, std::chrono::milliseconds databaseListAge)
    : db_(path, Database::Mode::OpenExisting),
      folder_(std::filesystem::path(path).parent_path().string()),
      databaseListAge_(databaseListAge) {
  // The ql_items table serves as the mark of a layer: no columns means no such table.
  if (TableColumns(db_, "main", "ql_items").empty()) throw StoreError(StoreCode::NotFound, "the file is not a layer");
}

std::optional<std::string> LayerFile::ReadItem(std::string_view name) {
  auto st = db_.Prepare("SELECT data FROM ql_items WHERE name = ?1");
  st.Bind(1, std::string(name));
  // An absent item is an ordinary answer, not an error.
  if (!st.Step()) return std::nullopt;
  return st.ColumnBlob(0);
}

void LayerFile::WriteItem(std::string_view name, std::string_view bytes) {
  if (name.empty()) throw StoreError(StoreCode::BadName, "an item needs a name");
  auto st = db_.Prepare(
      "INSERT INTO ql_items(name, data) VALUES(?1, ?2) "
      "ON CONFLICT(name) DO UPDATE SET data = excluded.data");
  st.Bind(1, std::string(name)).BindBlob(2, bytes.data(), bytes.size()).Run();
}

std::vector<std::string> LayerFile::ItemNames() {
  auto st = db_.Prepare("SELECT name FROM ql_items ORDER BY name");
  std::vector<std::string> names;
  while (st.Step()) names.push_back(st.ColumnText(0));
  return names;
}

const std::vector<LayerDatabaseInfo>& LayerFile::ReadDatabases() {
  auto st = db_.Reuse("SELECT id, name, file FROM ql_databases ORDER BY id");
  // Filled aside, so that a read failing halfway leaves the former list and its time in place.
  std::vector<LayerDatabaseInfo> list;
  while (st->Step()) list.push_back(ReadDatabase(*st));
  databases_ = std::move(list);
  // The steady clock keeps the list's age right when the system time is set.
  databasesRead_ = std::chrono::steady_clock::now();
  // The reference holds only until the list is read again or dropped.
  return *databases_;
}

std::vector<LayerDatabaseInfo> LayerFile::Databases() { return ReadDatabases(); }

std::optional<LayerDatabaseInfo> LayerFile::DatabaseById(int64_t id) {
  // A write pass looks the same few databases up for every record: one
  // read of the file per second instead of one per record.
  auto find = [id](const std::vector<LayerDatabaseInfo>& list) -> const LayerDatabaseInfo* {
    for (const auto& database : list)
      if (database.id == id) return &database;
    return nullptr;
  };
  const LayerDatabaseInfo* found = nullptr;
  // With the default age of 1000 ms, a list read 400 ms ago answers and one read exactly 1000 ms
  // ago does not. An age of zero makes each lookup read the file.
  if (databases_ && std::chrono::steady_clock::now() - databasesRead_ < databaseListAge_) found = find(*databases_);
  // Replacing the list frees the old entries, which is harmless here because no entry was found in
  // them. An id that does not exist costs this read on each call.
  if (!found) found = find(ReadDatabases());
  return found ? std::optional<LayerDatabaseInfo>(*found) : std::nullopt;
}

std::string LayerFile::DatabaseFilePath(const LayerDatabaseInfo& database) const {
  // The stored file name is checked again: the layer file may come from anywhere.
  if (!IsSafePathSegment(database.fileName))
    throw StoreError(StoreCode::BadName, "a database file must lie beside its layer");
  // The folder is empty when the layer was opened by a bare file name; the database is then
  // relative to the working directory too. A layer directly under "/" has a folder that already
  // ends in a slash.
  if (folder_.empty()) return database.fileName;
  return folder_.back() == '/' ? folder_ + database.fileName : folder_ + '/' + database.fileName;
}

LayerDatabaseInfo LayerFile::AddDatabase(std::string_view name) {
  if (name.empty() || name.size() > kMaxDisplayName)
    throw StoreError(StoreCode::BadName, "a database needs a name of at most 128 bytes");
  // The file name needs the id, and the id exists only after the insert, so the row starts with an
  // empty file and is completed by the update. The transaction hides the half-made row from other
  // connections. For a layer "maps/town.lay" and id 3 the file becomes "town.db3.sqlite".
  Transaction tx(db_);
  db_.Prepare("INSERT INTO ql_databases(name, file) VALUES(?1, '')").Bind(1, std::string(name)).Run();
  LayerDatabaseInfo info{db_.LastInsertId(), std::string(name), {}};
  // The file is named from the layer and the id, never from the given name.
  info.fileName = std::filesystem::path(db_.path()).stem().string() + ".db" + std::to_string(info.id) + ".sqlite";
  db_.Prepare("UPDATE ql_databases SET file = ?1 WHERE id = ?2").Bind(1, info.fileName).Bind(2, info.id).Run();
  // Done before the commit: if the file cannot be created, the exception skips the commit and no
  // committed row names a missing file.
  DatabaseFile::Create(DatabaseFilePath(info), name);
  tx.Commit();
  databases_.reset();
  return info;
}

bool LayerFile::RemoveDatabase(int64_t id) {
  databases_.reset();  // only what the file holds now
  auto info = DatabaseById(id);
  if (!info) return false;
  // The row goes before the files, so an interruption in between leaves stray files rather than a
  // listed database without one.
  db_.Prepare("DELETE FROM ql_databases WHERE id = ?1").Bind(1, id).Run();
  // DatabaseById has just read the list again, including the row now deleted, so it must be
  // dropped a second time.
  databases_.reset();
  // With its write-ahead log, so that no trace of it stays beside the layer.
  std::error_code ec;
  const std::string file = DatabaseFilePath(*info);
  // Errors go to ec and do not change the result: true means that the database is no longer
  // listed. A missing -wal or -shm file is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix, ec);
  return true;
}

std::optional<Value> LayerFile::Meta(std::string_view key) {
  auto st = db_.Reuse("SELECT value FROM ql_meta WHERE key = ?1");
  st->Bind(1, std::string(key));
  // No value means that the key has no row; each caller chooses its own default.
  if (!st->Step()) return std::nullopt;
  return st->Column(0);
}

void LayerFile::PutMeta(std::string_view key, const Value& value) {
  db_.Prepare("INSERT INTO ql_meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .BindAll({std::string(key), value})
      .Run();
}

int64_t LayerFile::OwnDatabaseId() {
  auto value = Meta("own_database");
  // Null both when the key is missing and when its value is not an integer; either way the result
  // is 0, meaning none.
  auto* id = value ? std::get_if<int64_t>(&*value) : nullptr;
  return id ? *id : 0;
}

void LayerFile::SetOwnDatabaseId(int64_t id) { PutMeta("own_database", id); }

std::vector<ObjectTypeInfo> LayerFile::ObjectTypes() {
  auto st = db_.Prepare("SELECT key, database_id FROM ql_object_types ORDER BY position");
  std::vector<ObjectTypeInfo> types;
  while (st.Step()) types.push_back({st.ColumnText(0), st.ColumnInt(1)});
  return types;
}

// SQLite assigns the position on the first insert, and the update leaves it alone, so ObjectTypes
// lists types in the order they were first put, even after their database changes.
void LayerFile::PutObjectType(std::string_view key, int64_t databaseId) {
  if (key.empty()) throw StoreError(StoreCode::BadName, "an object type needs a key");
  db_.Prepare(
         "INSERT INTO ql_object_types(key, database_id) VALUES(?1, ?2) "
         "ON CONFLICT(key) DO UPDATE SET database_id = excluded.database_id")
      .Bind(1, std::string(key))
      .Bind(2, databaseId)
      .Run();
}

std::optional<MapObjectInfo> LayerFile::ObjectById(int64_t id) {
  auto st = db_.Reuse("SELECT id, type_key, flag FROM ql_objects WHERE id = ?1");
  st->Bind(1, id);
  if (!st->Step()) return std::nullopt;
  // The narrowing loses nothing for rows written by PutObject, which takes the flag as 32 bits.
  return MapObjectInfo{st->ColumnInt(0), st->ColumnText(1), static_cast<int32_t>(st->ColumnInt(2))};
}

void LayerFile::PutObject(int64_t id, std::string_view typeKey, int32_t flag) {
  db_.Prepare(
         "INSERT INTO ql_objects(id, type_key, flag) VALUES(?1, ?2, ?3) "
         "ON CONFLICT(id) DO UPDATE SET type_key = excluded.type_key, flag = excluded.flag")
      .Bind(1, id)
      .Bind(2, std::string(typeKey))
      .Bind(3, int64_t{flag})
      .Run();
}

bool LayerFile::HasThemes() {
  auto value = Meta("themes");
  // Only a stored integer 0 switches themes off; a missing key or a value of another type counts
  // as on.
  return !value || *value != Value{int64_t{0}};
}

void LayerFile::SetHasThemes(bool on) { PutMeta("themes", int64_t{on ? 1 : 0}); }

void LayerFile::LogThemeUpdate(int64_t objectId, int64_t databaseId, std::string_view query, std::string_view field) {
  // The table itself fills in seq and the time. Since seq only grows, ThemeLog can sort by it to
  // return the oldest entry first.
  db_.Reuse("INSERT INTO ql_theme_log(object_id, database_id, query, field) VALUES(?1, ?2, ?3, ?4)")
      ->BindAll({objectId, databaseId, std::string(query), std::string(field)})
      .Run();
}

std::vector<ThemeUpdate> LayerFile::ThemeLog() {
  auto st = db_.Prepare("SELECT seq, object_id, database_id, query, field FROM ql_theme_log ORDER BY seq");
  std::vector<ThemeUpdate> log;
  while (st.Step())
    log.push_back({st.ColumnInt(0), st.ColumnInt(1), st.ColumnInt(2), st.ColumnText(3), st.ColumnText(4)});
  return log;
}

}  // namespace qiro::gisstore
