/*
 * Stores named queries, each tied to at most one table, in a SQLite file and reads and writes the
 * records of those tables, which lie in the same file or in attached files below the data-source
 * folder. Queries, fields, columns and update statements are cached; a version check empties the
 * caches after a change by another connection, and changes made here to queries, fields or tables
 * empty them through ForgetSchema. A record write attaches the table's file, begins a transaction,
 * looks its query up again, runs one statement, commits and notes the new file version.
 */
#include "standins/gis/store/DatabaseFile.h"

#include <filesystem>

#include "standins/gis/store/Names.h"

namespace qiro::gisstore {

namespace {

// A null `table_name` marks a query that has no table yet. AUTOINCREMENT keeps SQLite from reusing
// an id, so an id held by a caller cannot come to mean another query. The cascade works only on
// connections that switch foreign keys on, as the constructor does.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS qb_meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS qb_queries(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL DEFAULT '',
  folder TEXT NOT NULL DEFAULT '',
  table_name TEXT,
  key_field TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS qb_fields(
  query_id INTEGER NOT NULL REFERENCES qb_queries(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  caption TEXT NOT NULL,
  PRIMARY KEY(query_id, position));
)sql";

// Records are written one by one, each in its own commit, and every commit
// writes (and checksums) the whole pages it changed into the write-ahead
// log: small pages make a record write's log frame a quarter of SQLite's
// default of 4096 bytes.
constexpr int kPageSize = 1024;

// {"a", "b"} becomes "a/b", and an empty list becomes "". ReadQuery splits the stored text again.
std::string JoinFolder(const std::vector<std::string>& folder) {
  std::string joined;
  for (const auto& segment : folder) joined += (joined.empty() ? "" : "/") + segment;
  return joined;
}

// A text size of 0 gives TEXT and 40 gives VARCHAR(40); SQLite itself does not enforce that
// length.
std::string ColumnDeclaration(const FieldDef& field) {
  std::string decl = QuoteName(field.name) + " ";
  switch (field.type) {
    case kFieldText:
      if (field.size < 0 || field.size > 65535) throw StoreError(StoreCode::BadValue, "text size out of range");
      decl += field.size > 0 ? "VARCHAR(" + std::to_string(field.size) + ")" : "TEXT";
      break;
    case kFieldInt32: decl += "INTEGER"; break;
    case kFieldDouble: decl += "REAL"; break;
    case kFieldDateTime: decl += "DATETIME"; break;
    case kFieldKey: decl += "INTEGER"; break;
    default: throw StoreError(StoreCode::BadValue, "unknown field type " + std::to_string(field.type));
  }
  // SQLite accepts AUTOINCREMENT only on an INTEGER PRIMARY KEY, hence only for kFieldKey. Each
  // field marked as key gets its own PRIMARY KEY clause, and SQLite refuses a table with two of
  // them.
  if (field.key) decl += field.type == kFieldKey ? " PRIMARY KEY AUTOINCREMENT" : " PRIMARY KEY";
  return decl;
}

QueryInfo ReadQuery(Statement& st) {
  QueryInfo q;
  q.id = st.ColumnInt(0);
  q.name = st.ColumnText(1);
  // Without a table name, the stored source and folder are ignored and `q.table` stays empty.
  if (!st.ColumnIsNull(4)) {
    TableRef t;
    t.source = st.ColumnText(2);
    std::string folder = st.ColumnText(3);
    // The file may have been edited by hand: check stored paths again.
    if (!t.source.empty() && !IsSafePathSegment(t.source))
      throw StoreError(StoreCode::BadName, "stored data source is not acceptable");
    if (!folder.empty()) t.folder = SafeRelativeSegments(folder, "a stored table folder");
    t.table = st.ColumnText(4);
    q.table = t;
  }
  q.keyField = st.ColumnText(5);
  return q;
}

// ReadQuery reads these columns by number, so their order must match it. The space at the end lets
// a clause be appended.
constexpr std::string_view kSelectQuery = "SELECT id, name, source, folder, table_name, key_field FROM qb_queries ";

}  // namespace

void DatabaseFile::Create(const std::string& path, std::string_view name) {
  // Checked first, because CreateIfMissing would open an existing file and the schema would be
  // added to it.
  if (std::filesystem::exists(path)) throw StoreError(StoreCode::Exists, "the database file exists already");
  // The page size is given at opening because SQLite fixes it once the first table is written.
  Database db(path, Database::Mode::CreateIfMissing, kPageSize);
  db.Exec(kSchema);
  db.Prepare("INSERT INTO qb_meta(key, value) VALUES('name', ?1)").Bind(1, std::string(name)).Run();
}

DatabaseFile::DatabaseFile(const std::string& path, std::string sourcesRoot)
    : db_(path, Database::Mode::OpenExisting), sourcesRoot_(std::move(sourcesRoot)) {
  // SQLite keeps this setting per connection and has it off by default, so it must be set on each
  // opening.
  db_.Exec("PRAGMA foreign_keys = ON");
  if (TableColumns(db_, "main", "qb_queries").empty())
    throw StoreError(StoreCode::NotFound, "the file is not a database of this library");
}

// SQLite changes data_version only for commits of other connections. Code here that changes
// queries, fields or tables must therefore call ForgetSchema itself.
void DatabaseFile::Refresh() {
  auto st = db_.Reuse("PRAGMA data_version");
  const int64_t version = st->Step() ? st->ColumnInt(0) : -1;
  if (version != dataVersion_) ForgetSchema();
  dataVersion_ = version;
}

void DatabaseFile::RefreshInTransaction() {
  const int64_t version = db_.FileDataVersion();
  // A negative version counts as unknown and empties the caches each time. This number is kept
  // apart from `dataVersion_` because the two come from different sources and cannot be compared.
  if (version < 0 || version != fileVersion_) ForgetSchema();
  fileVersion_ = version;
}

// Takes the version after our own commit as known, so the next write does not drop the caches
// because of it.
void DatabaseFile::NoteOwnCommit() { fileVersion_ = db_.FileDataVersion(); }

// References and pointers obtained from QueryList, FieldList and Columns are invalid after this.
// `attached_` is left alone, since attachments last as long as the connection.
void DatabaseFile::ForgetSchema() {
  queries_.reset();
  fields_.clear();
  columns_.clear();
  updates_.clear();
}

// Keyed by schema and table, such as "main.Parcels", because attached files may hold tables of
// equal name. The list stays cached until ForgetSchema.
const std::vector<ColumnInfo>& DatabaseFile::Columns(const std::string& schema, const std::string& table) {
  const std::string key = schema + "." + table;
  auto found = columns_.find(key);
  if (found == columns_.end()) found = columns_.emplace(key, TableColumns(db_, schema, table)).first;
  return found->second;
}

std::string DatabaseFile::Name() {
  auto st = db_.Prepare("SELECT value FROM qb_meta WHERE key = 'name'");
  return st.Step() ? st.ColumnText(0) : std::string();
}

const std::vector<QueryInfo>& DatabaseFile::QueryList(Recheck recheck) {
  // Always compares versions but still reuses the list if nothing changed; IfMissing skips even
  // that check while a list is held.
  if (recheck == Recheck::Always || !queries_) Refresh();
  if (!queries_) {
    auto st = db_.Prepare(std::string(kSelectQuery) + "ORDER BY id");
    // Filled in a local variable first: if ReadQuery throws on a bad row, `queries_` stays unset
    // instead of holding half a list.
    std::vector<QueryInfo> queries;
    while (st.Step()) queries.push_back(ReadQuery(st));
    queries_ = std::move(queries);
  }
  return *queries_;
}

std::vector<QueryInfo> DatabaseFile::Queries() { return QueryList(Recheck::Always); }

namespace {

const QueryInfo* WithId(const std::vector<QueryInfo>& queries, int64_t id) {
  for (const auto& q : queries)
    if (q.id == id) return &q;
  return nullptr;
}

// Two passes, so an exact match late in the list wins over an earlier one that is only equal by
// SameName.
const QueryInfo* Named(const std::vector<QueryInfo>& queries, std::string_view name) {
  for (const auto& q : queries)
    if (q.name == name) return &q;
  for (const auto& q : queries)
    if (SameName(q.name, name)) return &q;
  return nullptr;
}

}  // namespace

// Queries are only ever added, so a list read before still answers what it
// holds; only a miss asks the file again. Writes read their query again
// inside their transaction.
std::optional<QueryInfo> DatabaseFile::FindQuery(std::string_view name) {
  const QueryInfo* found = Named(QueryList(Recheck::IfMissing), name);
  if (!found) found = Named(QueryList(Recheck::Always), name);
  return found ? std::optional<QueryInfo>(*found) : std::nullopt;
}

std::optional<QueryInfo> DatabaseFile::QueryAt(size_t index) {
  const auto* list = &QueryList(Recheck::IfMissing);
  // With three queries cached, index 3 makes the file be checked once more. The pointer is taken
  // again because the old list may have been replaced.
  if (index >= list->size()) list = &QueryList(Recheck::Always);
  return index < list->size() ? std::optional<QueryInfo>((*list)[index]) : std::nullopt;
}

QueryInfo DatabaseFile::AddQuery(std::string_view name) {
  RequireAcceptableName(name, "query");
  if (FindQuery(name)) throw StoreError(StoreCode::Exists, "a query of that name exists already");
  db_.Prepare("INSERT INTO qb_queries(name) VALUES(?1)").Bind(1, std::string(name)).Run();
  // Our own insert does not change data_version, so without this the lookup below would search the
  // old list and find nothing to dereference.
  ForgetSchema();
  return *FindQuery(name);
}

std::vector<FieldInfo> DatabaseFile::Fields(int64_t queryId) {
  // FieldList does not check the version itself; its callers must do so first.
  Refresh();
  return FieldList(queryId);
}

const std::vector<FieldInfo>& DatabaseFile::FieldList(int64_t queryId) {
  auto found = fields_.find(queryId);
  if (found == fields_.end()) {
    auto st = db_.Prepare("SELECT name, caption FROM qb_fields WHERE query_id = ?1 ORDER BY position");
    st.Bind(1, queryId);
    std::vector<FieldInfo> fields;
    while (st.Step()) fields.push_back({st.ColumnText(0), st.ColumnText(1)});
    found = fields_.emplace(queryId, std::move(fields)).first;
  }
  return found->second;
}

// Source "survey" with folder {"north"} gives survey/north/tables.sqlite below the root, so all
// tables of one source and folder share a file. An error in creating the folders is left to the
// opening that follows.
std::string DatabaseFile::TableFile(const TableRef& table, bool create) {
  std::filesystem::path folder = std::filesystem::path(sourcesRoot_) / table.source;
  for (const auto& segment : table.folder) folder /= segment;
  std::filesystem::path file = folder / "tables.sqlite";
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    Database created(file.string(), Database::Mode::CreateIfMissing, kPageSize);
  } else if (!std::filesystem::exists(file)) {
    throw StoreError(StoreCode::NotFound, "the data source holds no table " + table.table);
  }
  return file.string();
}

std::string DatabaseFile::TableExpression(const TableRef& table) {
  if (table.source.empty()) return "main." + QuoteName(table.table);
  std::string file = TableFile(table, false);
  auto found = attached_.find(file);
  if (found == attached_.end()) {
    // Entries are never removed, so the count gives a fresh alias each time: src1, then src2. The
    // path is bound as a parameter and needs no quoting.
    std::string alias = "src" + std::to_string(attached_.size() + 1);
    db_.Prepare("ATTACH DATABASE ?1 AS " + alias).Bind(1, file).Run();
    found = attached_.emplace(file, alias).first;
  }
  return found->second + "." + QuoteName(table.table);
}

TableRef DatabaseFile::CreateTable(std::string_view source, std::string_view tableName,
                                   const std::vector<FieldDef>& fields) {
  if (!source.empty() && !IsSafePathSegment(source))
    throw StoreError(StoreCode::BadName, "the data source must stay inside the data-source folder");
  auto parts = SplitTableName(tableName);
  // In the main file there are no folders, so the folder part of the name is dropped when the
  // source is empty.
  TableRef ref{std::string(source), source.empty() ? std::vector<std::string>{} : parts.folder, parts.table};
  if (fields.empty()) throw StoreError(StoreCode::BadValue, "a table needs at least one field");
  std::string columns;
  for (size_t i = 0; i < fields.size(); ++i) {
    RequireAcceptableName(fields[i].name, "field");
    for (size_t j = 0; j < i; ++j)
      if (SameName(fields[j].name, fields[i].name)) throw StoreError(StoreCode::Exists, "duplicate field name");
    columns += (i ? ", " : "") + ColumnDeclaration(fields[i]);
  }
  // Comes after the field checks, so a bad field leaves no new file behind, and before
  // TableExpression, which throws if the file is missing.
  if (!source.empty()) TableFile(ref, true);
  std::string expr = TableExpression(ref);
  std::string schema = expr.substr(0, expr.find('.'));
  if (!TableColumns(db_, schema, ref.table).empty())
    throw StoreError(StoreCode::Exists, "a table named " + ref.table + " exists already");
  db_.Exec("CREATE TABLE " + expr + " (" + columns + ")");
  ForgetSchema();
  return ref;
}

QueryInfo DatabaseFile::QueryById(int64_t queryId) { return QueryNow(queryId); }

// The reference points into the cached list and lasts only until ForgetSchema; QueryById returns a
// copy instead.
const QueryInfo& DatabaseFile::QueryNow(int64_t queryId) {
  if (const QueryInfo* found = WithId(QueryList(Recheck::Always), queryId)) return *found;
  throw StoreError(StoreCode::NotFound, "no such query");
}

const TableRef& DatabaseFile::RequireTable(const QueryInfo& query) {
  if (!query.table) throw StoreError(StoreCode::NotFound, "the query " + query.name + " shows no table");
  return *query.table;
}

void DatabaseFile::SetQueryTable(int64_t queryId, const TableRef& table) {
  std::string expr = TableExpression(table);
  if (TableColumns(db_, expr.substr(0, expr.find('.')), table.table).empty())
    throw StoreError(StoreCode::NotFound, "no table " + table.table);
  // The IS NULL condition tests and sets in one statement, so two connections cannot both give the
  // query a table.
  auto st = db_.Prepare(
      "UPDATE qb_queries SET source = ?1, folder = ?2, table_name = ?3 WHERE id = ?4 AND table_name IS NULL");
  st.Bind(1, table.source).Bind(2, JoinFolder(table.folder)).Bind(3, table.table).Bind(4, queryId).Run();
  ForgetSchema();
  // ForgetSchema runs no SQL, so the count is still that of the update.
  if (db_.Changes() == 0) throw StoreError(StoreCode::Exists, "a query shows one table");
}

namespace {

// The schema's own spelling of a column, or nothing.
std::optional<std::string> SchemaColumn(const std::vector<ColumnInfo>& columns, std::string_view name) {
  for (const auto& column : columns)
    if (SameName(column.name, name)) return column.name;
  return std::nullopt;
}

// Cuts at the first dot, which is the right one even if the table name contains dots, because
// "main" and the src aliases have none.
std::string SchemaOf(const std::string& expr) { return expr.substr(0, expr.find('.')); }

}  // namespace

void DatabaseFile::AddQueryField(int64_t queryId, std::string_view name, std::string_view caption) {
  // A copy, because Fields below may empty the cache while `table` still refers into this query.
  QueryInfo q = QueryById(queryId);
  const auto& table = RequireTable(q);
  auto column = SchemaColumn(Columns(SchemaOf(TableExpression(table)), table.table), name);
  if (!column) throw StoreError(StoreCode::NotFound, "unknown field " + std::string(name));
  for (const auto& field : Fields(queryId))
    if (SameName(field.name, *column)) throw StoreError(StoreCode::Exists, "the query has that field already");
  // The first field gets position -1 + 1 = 0; after positions 0, 1 and 2 the next is 3. The column
  // is stored in the table's own spelling, which also serves as the caption if none is given.
  auto st = db_.Prepare(
      "INSERT INTO qb_fields(query_id, position, name, caption) "
      "VALUES(?1, (SELECT COALESCE(MAX(position), -1) + 1 FROM qb_fields WHERE query_id = ?1), ?2, ?3)");
  st.Bind(1, queryId).Bind(2, *column).Bind(3, caption.empty() ? *column : std::string(caption)).Run();
  ForgetSchema();
}

// The column need only exist in the table here, but reads and writes by key look it up among the
// query's fields, so it must be added there as well before they can work.
void DatabaseFile::SetKeyField(int64_t queryId, std::string_view name) {
  QueryInfo q = QueryById(queryId);
  const auto& table = RequireTable(q);
  auto column = SchemaColumn(Columns(SchemaOf(TableExpression(table)), table.table), name);
  if (!column) throw StoreError(StoreCode::NotFound, "unknown field " + std::string(name));
  db_.Prepare("UPDATE qb_queries SET key_field = ?1 WHERE id = ?2").Bind(1, *column).Bind(2, queryId).Run();
  ForgetSchema();
}

std::string DatabaseFile::Column(const QueryInfo& query, std::string_view field, Match match) {
  Refresh();
  const std::vector<FieldInfo>& fields = FieldList(query.id);
  const FieldInfo* found = nullptr;
  // Keeps the first hit of all passes, so their order sets the rank: exact name, similar name,
  // exact caption, similar caption. If A has the caption "B" and another field is named B, then
  // "B" means the second.
  auto pick = [&](auto pred) {
    for (const auto& f : fields)
      if (!found && pred(f)) found = &f;
  };
  pick([&](const FieldInfo& f) { return f.name == field; });
  pick([&](const FieldInfo& f) { return SameName(f.name, field); });
  if (match == Match::NameOrCaption) {
    pick([&](const FieldInfo& f) { return f.caption == field; });
    pick([&](const FieldInfo& f) { return SameName(f.caption, field); });
  }
  if (!found) throw StoreError(StoreCode::NotFound, "unknown field " + std::string(field));
  const auto& table = RequireTable(query);
  // The query's field must still exist in the table; the table's own spelling is returned.
  auto column = SchemaColumn(Columns(SchemaOf(TableExpression(table)), table.table), found->name);
  if (!column) throw StoreError(StoreCode::NotFound, "the table has no field " + found->name);
  return *column;
}

namespace {

// Two missing tables are equal; a missing one and a present one are not.
bool SameTable(const std::optional<TableRef>& a, const std::optional<TableRef>& b) {
  if (!a || !b) return !a && !b;
  return a->source == b->source && a->folder == b->folder && a->table == b->table;
}

}  // namespace

// `expr` comes in for the table in `seen` and is replaced only if the query now shows another one.
const QueryInfo& DatabaseFile::CurrentQuery(const QueryInfo& seen, std::string& expr) {
  // Inside the write transaction: what another connection changed since
  // the caller looked is read here, under the same lock as the write.
  RefreshInTransaction();
  // IfMissing is enough, as the refresh above has already dropped the list if the file changed.
  const QueryInfo* found = WithId(QueryList(Recheck::IfMissing), seen.id);
  if (!found) throw StoreError(StoreCode::NotFound, "no such query");
  const QueryInfo& current = *found;
  if (!SameTable(current.table, seen.table)) expr = TableExpression(RequireTable(current));
  return current;
}

void DatabaseFile::WriteRecord(const QueryInfo& query, const Value& key, const std::vector<std::string>& fields,
                               const std::vector<Value>& values) {
  if (fields.empty() || fields.size() != values.size())
    throw StoreError(StoreCode::BadValue, "field and value counts differ");
  // Attaching a data source cannot happen inside a transaction: first.
  std::string expr = TableExpression(RequireTable(query));
  Transaction tx(db_);
  const QueryInfo& current = CurrentQuery(query, expr);
  {
    ReusedStatement st(UpdateStatement(current, expr, fields));
    // The key follows the values: with two fields they are ?1 and ?2, and the key is ?3.
    st->BindAll(values).Bind(static_cast<int>(fields.size() + 1), key).Run();
  }
  // SQLite also counts matched rows whose values stay the same, so zero means that no row has the
  // key. The exception leaves before Commit.
  if (db_.Changes() == 0) throw StoreError(StoreCode::NotFound, "no record with that key in " + current.name);
  tx.Commit();
  NoteOwnCommit();
}

// Fields are matched by name only, not by caption. For fields Name and Area and key Id, the
// statement is UPDATE ... SET Name = ?1, Area = ?2 WHERE Id = ?3, with the names quoted.
Statement& DatabaseFile::UpdateStatement(const QueryInfo& query, const std::string& expr,
                                         const std::vector<std::string>& fields) {
  // Kept until the schema is read again; a record write looks its columns
  // up once per query and field list, not once per record.
  for (const Update& update : updates_)
    if (update.queryId == query.id && update.expr == expr && update.fields == fields) return *update.statement;
  if (query.keyField.empty()) throw StoreError(StoreCode::NotFound, "the query " + query.name + " has no key field");
  std::string sql = "UPDATE " + expr + " SET ";
  for (size_t i = 0; i < fields.size(); ++i)
    sql += (i ? ", " : "") + QuoteName(Column(query, fields[i], Match::Name)) + " = ?" + std::to_string(i + 1);
  const std::string keyColumn = Column(query, query.keyField, Match::Name);
  sql += " WHERE " + QuoteName(keyColumn) + " = ?" + std::to_string(fields.size() + 1);
  // Only a pointer is stored here; the statement itself is kept by `db_`.
  return *updates_.emplace_back(Update{query.id, expr, fields, &db_.Kept(sql)}).statement;
}

void DatabaseFile::AppendRecord(const QueryInfo& query, const std::vector<std::string>& fields,
                                const std::vector<Value>& values) {
  if (fields.empty() || fields.size() != values.size())
    throw StoreError(StoreCode::BadValue, "field and value counts differ");
  // Attaching a data source cannot happen inside a transaction: first.
  std::string expr = TableExpression(RequireTable(query));
  Transaction tx(db_);
  const QueryInfo& current = CurrentQuery(query, expr);
  std::string names, params;
  // Two fields give the parameter list "?1, ?2", in the same order as `values`. Captions are
  // accepted here as well as names.
  for (size_t i = 0; i < fields.size(); ++i) {
    names += (i ? ", " : "") + QuoteName(Column(current, fields[i], Match::NameOrCaption));
    params += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  db_.Reuse("INSERT INTO " + expr + " (" + names + ") VALUES (" + params + ")")->BindAll(values).Run();
  tx.Commit();
  NoteOwnCommit();
}

// Returns all columns of the table, not just the query's fields. Without a key it reads every row,
// and a key that matches nothing gives no rows rather than an error.
Rows DatabaseFile::ReadRows(const QueryInfo& query, const std::optional<Value>& key) {
  std::string sql = "SELECT * FROM " + TableExpression(RequireTable(query));
  if (key) {
    if (query.keyField.empty()) throw StoreError(StoreCode::NotFound, "the query has no key field");
    sql += " WHERE " + QuoteName(Column(query, query.keyField, Match::Name)) + " = ?1";
  }
  sql += " ORDER BY rowid";
  auto st = db_.Prepare(sql);
  if (key) st.Bind(1, *key);
  Rows rows;
  // Taken from the statement before the first step, so an empty result still has its column names.
  for (int i = 0; i < st.ColumnCount(); ++i) rows.columns.push_back(st.ColumnName(i));
  while (st.Step()) {
    std::vector<Value> row;
    for (int i = 0; i < st.ColumnCount(); ++i) row.push_back(st.Column(i));
    rows.rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qiro::gisstore
