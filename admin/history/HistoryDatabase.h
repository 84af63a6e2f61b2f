// The history database of a layer: the table definition the creation dialog
// shows in its grid, and the creation itself through the GIS map and
// database libraries (the layer's database entry, the table in the chosen
// data source, the query over it), undone when any step fails.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/gis/GisDatabase.h"
#include "common/gis/GisMap.h"
#include "common/gis/GisUi.h"

namespace qiro::admin {

// The grid rows: table name, query name, then the table's fields.
inline constexpr int kHistoryTableRow = 0;
inline constexpr int kHistoryQueryRow = 1;
inline constexpr int kHistoryFirstFieldRow = 2;
inline constexpr int kHistoryGridRows = 11;
inline constexpr size_t kHistoryFieldCount = kHistoryGridRows - kHistoryFirstFieldRow;

// The groups of the fields, in the dialog and on the history page.
inline constexpr char16_t kHistoryRequiredGroup[] = u"Обязательные поля";
inline constexpr char16_t kHistoryOptionalGroup[] = u"Дополнительные поля";

struct HistoryFieldDef {
  LONG type;  // GisFieldType
  LONG size;
  bool key;
  bool optional;  // left out when its cell is empty
};
// The fields of rows 2 to 10.
extern const std::array<HistoryFieldDef, kHistoryFieldCount> kHistoryFieldDefs;

// What the operator asks for.
struct HistoryDatabaseRequest {
  std::u16string databaseName;
  std::u16string dataSource;
  std::u16string tableName;  // optionally "folder\table"
  std::u16string queryName;
  std::array<std::u16string, kHistoryFieldCount> fieldNames;
};

// Captions, default names and groups of the rows (SetRowCount, groups,
// edit cells in column 1).
void FillHistoryTableGrid(IPropertyGrid& grid);
// The table, query and field names of the grid into `request`.
void ReadHistoryTableGrid(IPropertyGrid& grid, HistoryDatabaseRequest& request);

// The part of a table name before its last '\' (empty without one).
std::u16string TableFolderOf(std::u16string_view tableName);

// A layer path of one or more letters followed by "://" (a server layer).
bool IsServerLayerPath(std::u16string_view path);
// The chooser lists the sources of the layer's server, or the local ones.
void ListDataSources(IDataSourceChooser& chooser, std::u16string_view layerPath);

enum class HistoryDatabaseResult { Created, Failed };

// Adds the database to `layer` and creates in it the table with the
// request's fields and a query over all of them keyed on the first. A step
// that is refused (the entry, its database, the table, the query, the
// finish) removes the new entry again and answers Failed; a GIS error raised
// after the entry was added removes it too and is raised again.
HistoryDatabaseResult CreateHistoryDatabase(ILayer& layer, IDatabaseRoot& root, const HistoryDatabaseRequest& request);

}  // namespace qiro::admin
