/*
 * Ties a grid's rows to one history element: column 1 is filled from the element's attributes, its
 * drop-down lists are built from the layer's live databases, and a chosen cell is written back.
 * The row number links the three, as it indexes both the caption and the attribute table. Later
 * rows depend on earlier ones: the query list needs the database name in row 0, and the field
 * lists need that name and the query name in row 1. Those names are read from the grid's cells,
 * not from the element. No state is kept between calls.
 */
#include "admin/pages/HistorySettings.h"

#include <algorithm>

#include "admin/gisui/GisUiServices.h"
#include "admin/history/HistoryDatabase.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/com/ComError.h"
#include "platform/mfc/MessageMap.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace {

// Indexed by row number, so the order must match kRowAttributes and the kHistoryPage row
// constants; a new or moved row has to be changed in all of them together.
constexpr GridRowCaption kRowCaptions[kHistoryPageRows] = {
    {u"База данных", nullptr},
    {u"Запрос", nullptr},
    {u"Поле идентификаторов объектов слоя", kHistoryRequiredGroup},
    {u"Поле идентификаторов тегов OPC сервера", kHistoryRequiredGroup},
    {u"Поле индексов тегов - массивов OPC сервера", kHistoryRequiredGroup},
    {u"Поле числовых значений тегов OPC сервера", kHistoryRequiredGroup},
    {u"Поле строковых значений тегов OPC сервера", kHistoryRequiredGroup},
    {u"Поле штампа даты/времени значений тегов OPC сервера", kHistoryRequiredGroup},
    {u"Поле качества значений тегов OPC сервера", kHistoryOptionalGroup},
    {u"Поле дополнительной информации", kHistoryOptionalGroup},
};
// The attribute of each row; row 0 is BaseID, shown by the database's name.
constexpr const char16_t* kRowAttributes[kHistoryPageRows] = {nullptr,
                                                              layeropc::kQueryName,
                                                              layeropc::kFieldQiroID,
                                                              layeropc::kFieldTagID,
                                                              layeropc::kFieldTagIndex,
                                                              layeropc::kFieldTagReal,
                                                              layeropc::kFieldTagString,
                                                              layeropc::kFieldTagTimeStamp,
                                                              layeropc::kFieldTagQuality,
                                                              layeropc::kFieldTagInfo};

using gis::Needed;

// Calls `visit` with the database of every entry of the layer's list whose
// name is `name`. Entries and queries are lookups that may find nothing;
// every other object is needed (a missing one ends the caller's handler).
template <class Visit>
void ForDatabasesNamed(ILayer& layer, const std::u16string& name, Visit&& visit) {
  com::ComPtr<ILayerDatabases> databases = Needed(layer.GetDatabases());
  for (LONG i = 0, count = databases->Count(); i < count; ++i) {
    com::ComPtr<ILayerDatabase> entry = databases->Item(i);
    if (!entry) continue;
    com::ComPtr<IDatabase> database = Needed(entry->GetDatabase());
    // The loop goes on after a match. If two entries carry the same database name, both are
    // visited, and a caller's list holds the results of both, one after the other.
    if (database->GetName() == name) visit(*database);
  }
}

// Takes the name from the database object, the same one ForDatabasesNamed compares, so a name
// picked from this list leads back to its database when the query and field lists are built.
std::vector<std::u16string> DatabaseNames(ILayer& layer) {
  std::vector<std::u16string> names;
  com::ComPtr<ILayerDatabases> databases = Needed(layer.GetDatabases());
  for (LONG i = 0, count = databases->Count(); i < count; ++i) {
    com::ComPtr<ILayerDatabase> entry = databases->Item(i);
    if (entry) names.push_back(Needed(entry->GetDatabase())->GetName());
  }
  return names;
}

std::vector<std::u16string> QueryNames(ILayer& layer, const std::u16string& database) {
  std::vector<std::u16string> names;
  ForDatabasesNamed(layer, database, [&](IDatabase& db) {
    com::ComPtr<IQueries> queries = Needed(db.GetQueries());
    for (LONG i = 0, count = queries->Count(); i < count; ++i)
      if (com::ComPtr<IQuery> query = queries->Item(i)) names.push_back(query->GetName());
  });
  return names;
}

// A field taken by another of rows 2 to 8 is not offered; the row's own one
// is, so that its list still holds what the cell shows.
std::vector<std::u16string> FieldCaptions(IPropertyGrid& grid, int forRow, ILayer& layer,
                                          const std::u16string& database, const std::u16string& queryName) {
  // Captions already taken elsewhere. For row 4 these are the cells of rows 2, 3, 5, 6, 7 and 8;
  // for row 9 the loop never meets its own row, so all seven cells count.
  std::vector<std::u16string> chosen;
  for (int row = kHistoryPageFirstFieldRow; row <= kHistoryPageLastUniqueFieldRow; ++row)
    if (row != forRow) chosen.push_back(grid.GetCellText(row, 1));
  std::vector<std::u16string> captions;
  ForDatabasesNamed(layer, database, [&](IDatabase& db) {
    com::ComPtr<IQueries> queries = Needed(db.GetQueries());
    VARIANT_BOOL found = VARIANT_FALSE;
    com::ComPtr<IQuery> query = queries->Find(0, queryName, &found);
    // Leaves only this visit: another database of the same name is still searched for the query.
    if (found != VARIANT_TRUE || !query) return;
    com::ComPtr<IQueryFields> fields = Needed(Needed(query->GetStructure())->GetFields());
    for (LONG i = 0, count = fields->Count(); i < count; ++i) {
      std::u16string caption = Needed(fields->Item(i))->GetCaption();
      // The comparison is exact, so a caption that differs from a chosen one only in case is still
      // offered.
      if (std::find(chosen.begin(), chosen.end(), caption) == chosen.end()) captions.push_back(std::move(caption));
    }
  });
  return captions;
}

// The id of the last database entry whose display name is `name`.
void StoreBaseId(ConfigNode& element, ILayer& layer, const std::u16string& name) {
  com::ComPtr<ILayerDatabases> databases = Needed(layer.GetDatabases());
  for (LONG i = 0, count = databases->Count(); i < count; ++i) {
    com::ComPtr<ILayerDatabase> entry = databases->Item(i);
    // Without an early exit a later match overwrites an earlier one. When nothing matches, the
    // element keeps the BaseID it had.
    if (entry && entry->GetDisplayName() == name) element.SetAttributeInt(layeropc::kBaseID, entry->GetId());
  }
}

// The display name of database `baseId`; empty when the layer has none.
std::u16string DatabaseDisplayName(ILayer& layer, int32_t baseId) {
  com::ComPtr<ILayerDatabase> entry = Needed(layer.GetDatabases())->ItemById(baseId);
  return entry ? entry->GetDisplayName() : std::u16string();
}

}  // namespace

// Accepts null and answers false, so FillHistoryGrid can use the element after this one test.
bool IsHistoryElement(const ConfigNode* element) {
  return element && text::EqualsNoCase(element->GetName(), layeropc::kOPCHistory);
}

void FillHistoryGrid(IPropertyGrid& grid, const ConfigNode* element, ILayer* layer) {
  // Comes before the test below, so the rows and their captions appear even when there is no open
  // layer or the element is of another kind.
  FillGridCaptions(grid, kRowCaptions, kGridCellList);
  if (!layer || !IsHistoryElement(element)) return;
  // A missing attribute reads as -1, the value ClearHistorySettings writes. Only ids above 0 are
  // looked up, so both cases leave the database cell as it is.
  const int32_t baseId = element->GetAttributeInt(layeropc::kBaseID, -1);
  if (baseId > 0) {
    // The page still shows the rest when the name cannot be read.
    try {
      std::u16string name = DatabaseDisplayName(*layer, baseId);
      if (!name.empty()) grid.SetCellText(kHistoryPageBaseRow, 1, name);
    } catch (const com::ComError&) {
      // Only a COM failure is reported here and passed over; other exceptions still reach the
      // caller.
      mfc::ReportCurrentException();
    }
  }
  // Starts at row 1 because row 0 has a null name in kRowAttributes and was handled above.
  for (LONG row = kHistoryPageQueryRow; row < kHistoryPageRows; ++row) {
    std::u16string_view value = element->GetAttribute(kRowAttributes[row]);
    if (!value.empty()) grid.SetCellText(row, 1, value);
  }
}

std::vector<std::u16string> HistoryListEntries(IPropertyGrid& grid, int row, ILayer& layer) {
  // Row 0 is answered first because it is the only list that doesn't need a database name in the
  // grid.
  if (row == kHistoryPageBaseRow) return DatabaseNames(layer);
  std::u16string database = grid.GetCellText(kHistoryPageBaseRow, 1);
  // With no database chosen, the rows below it get an empty list, not an error.
  if (row < 0 || row >= kHistoryPageRows || database.empty()) return {};
  if (row == kHistoryPageQueryRow) return QueryNames(layer, database);
  std::u16string query = grid.GetCellText(kHistoryPageQueryRow, 1);
  // Only rows 2 to 9 get here; they also need a query name in row 1.
  return query.empty() ? std::vector<std::u16string>{} : FieldCaptions(grid, row, layer, database, query);
}

// The result says that something was written, not that it differs: choosing the same value again
// returns true as well.
bool StoreHistoryCell(IPropertyGrid& grid, int row, ConfigNode& element, ILayer& layer) {
  if (row < 0 || row >= kHistoryPageRows) return false;
  std::u16string value = grid.GetCellText(row, 1);
  if (row == kHistoryPageBaseRow) {
    if (value.empty()) return false;
    StoreBaseId(element, layer, value);
    return true;  // also when no database has that name
  }
  if (row == kHistoryPageQueryRow) {
    element.SetAttribute(layeropc::kQueryName, value.c_str());  // an empty one too
    return true;
  }
  // An empty field cell is not written, so the element keeps its earlier field name, unlike the
  // query row above.
  if (value.empty()) return false;
  element.SetAttribute(kRowAttributes[row], value.c_str());
  return true;
}

bool StoreWriteHistory(ConfigNode& element, bool on) {
  // A missing attribute counts as 0. Switching off an element without it therefore writes 0 but
  // returns false, while going from 0 to 1 returns true.
  const int32_t before = element.GetAttributeInt(layeropc::kWriteHistory, 0);
  element.SetAttributeInt(layeropc::kWriteHistory, on ? 1 : 0);
  return before != (on ? 1 : 0);
}

// Returns the element to what FillHistoryGrid shows as blank: -1 fails its test for a positive id,
// and empty values are skipped. WriteHistory is left as it was.
void ClearHistorySettings(ConfigNode& element) {
  element.SetAttributeInt(layeropc::kBaseID, -1);
  for (const char16_t* name : {layeropc::kQueryName, layeropc::kFieldTagID, layeropc::kFieldTagIndex,
                               layeropc::kFieldQiroID, layeropc::kFieldTagReal, layeropc::kFieldTagString,
                               layeropc::kFieldTagTimeStamp, layeropc::kFieldTagQuality, layeropc::kFieldTagInfo})
    element.ClearAttributeValue(name);
}

}  // namespace qiro::admin
