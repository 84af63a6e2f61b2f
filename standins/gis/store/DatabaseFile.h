// A database of the stand-in database library: one SQLite file holding
// named queries (each a keyed view of one table with named, captioned
// fields) and the tables of its own data. Tables created in a data source
// live in "<sources>/<source>/<folder...>/tables.sqlite" and are attached
// when a query uses them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standins/gis/store/Sqlite.h"

namespace qiro::gisstore {

// Field type codes of table definitions.
enum FieldType : int32_t {
  kFieldText = 1,
  kFieldInt32 = 3,
  kFieldDouble = 6,
  kFieldDateTime = 11,
  kFieldKey = 14,
};

struct FieldDef {
  std::string name;
  int32_t type = kFieldText;
  int32_t size = 0;
  bool key = false;
};

struct TableRef {
  std::string source;               // empty: the database file itself
  std::vector<std::string> folder;  // below the data source
  std::string table;
};

struct QueryInfo {
  int64_t id = 0;
  std::string name;
  std::optional<TableRef> table;
  std::string keyField;
};

struct FieldInfo {
  std::string name;
  std::string caption;
};

struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};

// One open connection: it keeps its prepared statements and what it read of
// the queries, fields and table columns, and reads them again once another
// connection has committed to the file.
class DatabaseFile {
 public:
  // Creates a new, empty database file with its display name.
  static void Create(const std::string& path, std::string_view name);
  // Opens an existing database; `sourcesRoot` is the folder of its data sources.
  DatabaseFile(const std::string& path, std::string sourcesRoot);

  std::string Name();

  std::vector<QueryInfo> Queries();
  // Exact name first, then the name compared as SQL compares identifiers.
  std::optional<QueryInfo> FindQuery(std::string_view name);
  // The query at `index` in the order of the list (by id).
  std::optional<QueryInfo> QueryAt(size_t index);
  QueryInfo AddQuery(std::string_view name);
  QueryInfo QueryById(int64_t queryId);
  std::vector<FieldInfo> Fields(int64_t queryId);

  TableRef CreateTable(std::string_view source, std::string_view tableName, const std::vector<FieldDef>& fields);
  void SetQueryTable(int64_t queryId, const TableRef& table);
  // The field must be a column of the query's table; the caption defaults to the name.
  void AddQueryField(int64_t queryId, std::string_view name, std::string_view caption = {});
  void SetKeyField(int64_t queryId, std::string_view name);

  // Updates the record whose key field equals `key`: all fields or none.
  // Fields are named by their names. The query is read again by its id
  // inside the write, so a query object may be older than the file.
  void WriteRecord(const QueryInfo& query, const Value& key, const std::vector<std::string>& fields,
                   const std::vector<Value>& values);
  // Appends one row; fields are named by their names or captions.
  void AppendRecord(const QueryInfo& query, const std::vector<std::string>& fields, const std::vector<Value>& values);
  Rows ReadRows(const QueryInfo& query, const std::optional<Value>& key = std::nullopt);

  // Raw rows of a table of the database file (for the tool).
  Database& db() { return db_; }

 private:
  enum class Match { Name, NameOrCaption };
  enum class Recheck { Always, IfMissing };
  const std::vector<QueryInfo>& QueryList(Recheck recheck);
  // The query by id as the file holds it now, valid until the schema is
  // read again (inside a write transaction: until the write ends).
  const QueryInfo& QueryNow(int64_t queryId);
  const QueryInfo& CurrentQuery(const QueryInfo& seen, std::string& expr);
  // Forgets what was read of the schema when another connection committed.
  void Refresh();
  // The same inside a write transaction, from the file's change counter;
  // NoteOwnCommit takes the counter after this connection's own commit.
  void RefreshInTransaction();
  void NoteOwnCommit();
  void ForgetSchema();
  const std::vector<ColumnInfo>& Columns(const std::string& schema, const std::string& table);
  // The fields of a query as read since the last refresh.
  const std::vector<FieldInfo>& FieldList(int64_t queryId);
  // The UPDATE of `fields` by key for the query, made once per schema.
  Statement& UpdateStatement(const QueryInfo& query, const std::string& expr, const std::vector<std::string>& fields);
  std::string TableExpression(const TableRef& table);
  std::string Column(const QueryInfo& query, std::string_view field, Match match);
  const TableRef& RequireTable(const QueryInfo& query);
  std::string TableFile(const TableRef& table, bool create);

  Database db_;
  std::string sourcesRoot_;
  std::map<std::string, std::string> attached_;  // table file -> schema alias

  // What was read of the schema, valid while the data version stays.
  int64_t dataVersion_ = -1;
  int64_t fileVersion_ = -1;  // FileDataVersion when the schema was last known to hold
  std::optional<std::vector<QueryInfo>> queries_;
  std::map<int64_t, std::vector<FieldInfo>> fields_;
  std::map<std::string, std::vector<ColumnInfo>> columns_;  // "schema.table"
  struct Update {
    int64_t queryId;
    std::string expr;
    std::vector<std::string> fields;
    Statement* statement;  // kept by the connection
  };
  std::vector<Update> updates_;  // a few per database: found by comparing, no key to build
};

}  // namespace qiro::gisstore
