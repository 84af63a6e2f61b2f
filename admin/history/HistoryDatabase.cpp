/*
 * Builds a layer's history database from a request, and fills and reads the grid that supplies
 * most of that request. CreateHistoryDatabase adds the layer entry first and passes its id to
 * FillDatabase, which defines the fields, places and creates the table, adds the query and
 * finishes, in that order. Refusals come back as false and GIS errors as exceptions; both end in
 * CreateHistoryDatabase, which takes the entry out again. Row order ties the parts together: grid
 * row i + 2, kHistoryFieldDefs[i] and fieldNames[i] describe the same field.
 */
#include "admin/history/HistoryDatabase.h"

#include "admin/gisui/GisUiServices.h"
#include "platform/com/Memory.h"
#include "platform/com/ComError.h"
#include "platform/com/Variant.h"

namespace qiro::admin {

namespace {

constexpr GridRowCaption kTableGridRows[kHistoryGridRows] = {
    {u"Таблица журнала", nullptr},
    {u"Запрос", nullptr},
    {u"Поле основной индекс таблицы", kHistoryRequiredGroup},
    {u"Поле идентификаторов объектов слоя", kHistoryRequiredGroup},
    {u"Поле идентификаторов тегов OPC сервера", kHistoryRequiredGroup},
    {u"Поле индексов тегов-массивов OPC сервера", kHistoryRequiredGroup},
    {u"Поле числовых значений тегов OPC сервера", kHistoryRequiredGroup},
    {u"Поле строковых значений тегов OPC сервера", kHistoryRequiredGroup},
    {u"Поле штампа даты/времени значений тегов OPC сервера", kHistoryRequiredGroup},
    {u"Поле качества значений тегов OPC сервера", kHistoryOptionalGroup},
    {u"Поле дополнительной информации", kHistoryOptionalGroup},
};
// Same row order as the captions above; a row moved in one table must move in the other and in
// kHistoryFieldDefs.
constexpr const char16_t* kTableGridDefaults[kHistoryGridRows] = {
    u"HistoryData", u"HistoryQuery", u"Id",           u"Sys",        u"TagId",  u"TagIdIndex",
    u"TagReal",     u"TagString",    u"TagTimeStamp", u"TagQuality", u"TagInfo"};

// Adds the field definitions of the request, in row order.
void DefineFields(ITableDefinition& definition, const HistoryDatabaseRequest& request) {
  for (size_t i = 0; i < kHistoryFieldCount; ++i) {
    const HistoryFieldDef& def = kHistoryFieldDefs[i];
    const std::u16string& name = request.fieldNames[i];
    // Only an optional field may drop out. An empty required name still goes to the library, so
    // that the creation is refused instead of giving a table without that column.
    if (def.optional && name.empty()) continue;
    definition.AddField(name, def.type, def.size, 0, def.key ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

using gis::Needed;

// Folder, data source and layer for libraries that know them; what these
// calls answer does not matter.
void PlaceTables(IDatabase& database, ILayer& layer, const HistoryDatabaseRequest& request) {
  auto location = com::ComPtr<IDatabase>(&database).As<IDatabaseLocation>();
  // Without the interface, or below version 258, placement is skipped and the creation simply goes
  // on.
  if (!location || location->GetVersion() < 258) return;
  com::Bstr folder(TableFolderOf(request.tableName));
  com::Bstr source(request.dataSource);
  (void)location->raw_SetFolder(folder.Get());
  (void)location->raw_SetDataSource(source.Get());
  (void)database.raw_AttachLayer(&layer);
}

// The query over every field of the table, keyed on the first. False when
// the library gave no query or no table entry for it.
bool CreateQuery(IDatabase& database, ITable* table, ITableDefinition& definition, const std::u16string& name) {
  // Needed turns a missing object into a ComError, while a null answer from Add is an ordinary
  // refusal and gives false.
  com::ComPtr<IQuery> query = Needed(database.GetQueries())->Add(1, name);
  if (!query) return false;
  com::ComPtr<IQueryStructure> structure = Needed(query->GetStructure());
  com::ComPtr<IQueryTable> entry = Needed(structure->GetTables())->Add(table, -1);
  if (!entry) return false;
  // The names are read back from the definition, not from the request, so optional fields that
  // were left out do not reach the query. With both optional names empty the loop runs over 7
  // fields, not 9.
  for (LONG i = 0, count = definition.Count(); i < count; ++i) {
    com::Variant field = com::Variant::String(definition.GetFieldName(i));
    structure->AddField(entry.Get(), *field.Get());
    if (i == 0) structure->SetKeyField(entry.Get(), *field.Get());
  }
  return true;
}

// Steps after the entry was added; false when one was refused.
bool FillDatabase(ILayerDatabases& databases, LONG id, ILayer& layer, IDatabaseRoot& root,
                  const HistoryDatabaseRequest& request) {
  com::ComPtr<IDatabase> database = Needed(databases.ItemById(id))->GetDatabase();
  if (!database) return false;
  com::ComPtr<ITableDefinition> definition = Needed(root.CreateTableDefinition());
  DefineFields(*definition, request);
  PlaceTables(*database, layer, request);
  com::ComPtr<ITable> table;
  com::Variant source = com::Variant::String(request.dataSource);
  if (database->CreateTable(*source.Get(), request.tableName, definition.Get(), -1, &table) != VARIANT_TRUE)
    return false;
  // A database without its query cannot be chosen on the history page.
  if (!CreateQuery(*database, table.Get(), *definition, request.queryName)) return false;
  return database->Finish(0) == VARIANT_TRUE;
}

}  // namespace

// Entry i belongs to grid row i + 2: entry 0 is the key in row 2, and entries 7 and 8 are the
// optional fields in rows 9 and 10.
const std::array<HistoryFieldDef, kHistoryFieldCount> kHistoryFieldDefs = {{
    {kGisFieldKey, 0, true, false},
    {kGisFieldInt32, 0, false, false},
    {kGisFieldInt32, 0, false, false},
    {kGisFieldInt32, 0, false, false},
    {kGisFieldDouble, 0, false, false},
    {kGisFieldText, 100, false, false},
    {kGisFieldDateTime, 0, false, false},
    {kGisFieldInt32, 0, false, true},
    {kGisFieldText, 10, false, true},
}};

void FillHistoryTableGrid(IPropertyGrid& grid) {
  FillGridCaptions(grid, kTableGridRows, kGridCellEdit);
  for (LONG row = 0; row < kHistoryGridRows; ++row) grid.SetCellText(row, 1, kTableGridDefaults[row]);
}

void ReadHistoryTableGrid(IPropertyGrid& grid, HistoryDatabaseRequest& request) {
  request.tableName = grid.GetCellText(kHistoryTableRow, 1);
  request.queryName = grid.GetCellText(kHistoryQueryRow, 1);
  for (size_t i = 0; i < kHistoryFieldCount; ++i)
    request.fieldNames[i] = grid.GetCellText(LONG(kHistoryFirstFieldRow + i), 1);
}

std::u16string TableFolderOf(std::u16string_view tableName) {
  // The last separator counts: "A\B\T" gives "A\B". A name that starts with its only separator
  // gives an empty folder, the same as a name with none.
  size_t slash = tableName.rfind(u'\\');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(tableName.substr(0, slash));
}

bool IsServerLayerPath(std::u16string_view path) {
  size_t letters = 0;
  while (letters < path.size() &&
         ((path[letters] >= u'a' && path[letters] <= u'z') || (path[letters] >= u'A' && path[letters] <= u'Z')))
    ++letters;
  // A drive path such as "C:\maps" has one letter but goes on with ":\m", so it is local. When the
  // whole path is letters, substr starts at the end and gives an empty view, which does not match.
  return letters > 0 && path.substr(letters, 3) == u"://";
}

void ListDataSources(IDataSourceChooser& chooser, std::u16string_view layerPath) {
  if (IsServerLayerPath(layerPath))
    chooser.ListServerSources(layerPath);
  else
    chooser.ListLocalSources(0);
}

HistoryDatabaseResult CreateHistoryDatabase(ILayer& layer, IDatabaseRoot& root, const HistoryDatabaseRequest& request) {
  // Outside the try block: a failure here or in Add leaves no id to remove.
  com::ComPtr<ILayerDatabases> databases = Needed(layer.GetDatabases());
  const LONG id = databases->Add(request.databaseName);
  bool created = false;
  try {
    // An id below 1 means the entry was refused, and FillDatabase is then not entered.
    created = id >= 1 && FillDatabase(*databases, id, layer, root, request);
  } catch (...) {
    // No half-made database stays in the layer; the error still ends the
    // caller's handler.
    try {
      // A ComError from the removal is swallowed, so the rethrow below still carries the error
      // that stopped the creation.
      if (id >= 1) databases->Remove(id);
    } catch (const com::ComError&) {}
    throw;
  }
  if (!created) databases->Remove(id);  // the stand-ins ignore ids below 1
  return created ? HistoryDatabaseResult::Created : HistoryDatabaseResult::Failed;
}

}  // namespace qiro::admin
