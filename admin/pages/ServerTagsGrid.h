// The parameter grid of a server's connection values or of a tag: which rows
// an element shows, their values, the entries of their drop-down lists and
// how an edited value is written back into the layer's OPC configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/pages/CellNumbers.h"
#include "admin/tree/TreeItem.h"
#include "common/doc/ConfigNode.h"
#include "common/gis/GisUi.h"

namespace qiro::admin {

// The element shown, by its name (and for ConnectionParams its server's).
enum class ServerTagsGridKind { None, Tag, ArrayTag, ArrayElem, DaServer, UaServer, RestServer };

// What a row shows and edits.
enum class GridField {
  TagId,
  ElemIndex,
  QiroID,
  ReadMode,
  RefreshRate,
  DestType,
  Database,
  Query,
  FieldName,
  FieldNameDT,
  FieldNameST,
  AlwaysWriteData,
  UpdateTheme,
  WriteHist,
  WriteOnlyStats,
  StatsWriteInterval,
  StatsFunc,
  // OPC DA server
  ProgID,
  Remote,
  Host,
  Authentication,
  UserName,
  Password,
  Domain,
  DataSource,
  // OPC UA server (UserName and Password above are rows 2 and 3)
  ServerUrl,
  UaAuthentication,
  Encrypt,
  Certificate,
  PrivateKey,
  // REST server (ServerUrl, Authentication, UserName, Password above)
  RestApi,
};

struct GridRowSpec {
  GridField field;
  std::u16string caption;
  std::u16string group;  // empty: none
  LONG kind = 0;         // IPropertyGrid cell kind of the value; 0 none set
  bool fixed = false;    // read-only, both cells in kFixedRowColour
  bool button = false;   // the value cell has a button
  bool masked = false;   // a password: the cell never holds it
};

inline constexpr qiro::gis::UiColor kFixedRowColour = 0xF0F0F0;
// What a masked cell holds while the element has a password.
inline constexpr char16_t kPasswordPlaceholder[] = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

ServerTagsGridKind GridKindOf(const ConfigNode* element);

// The rows `element` shows, in grid order; none for other elements.
std::vector<GridRowSpec> GridRows(const ConfigNode* element);

// The value shown in `row`'s value cell; `structure` may be null.
std::u16string GridValue(const ConfigNode* element, const GridRowSpec& row, const LayerStructureMap* structure);

// Empties the grid and fills it with the element's rows and values.
void FillServerTagsGrid(IPropertyGrid& grid, const ConfigNode* element, const LayerStructureMap* structure);

// The entries of the drop-down list of `field`, in order; empty for the
// rows without a list.
std::vector<std::u16string> GridDropDownEntries(const ConfigNode* element, GridField field,
                                                const LayerStructureMap* structure);

struct GridWriteResult {
  bool reload = false;                 // rows appear, vanish or change kind
  bool objectLookup = false;           // QiroID changed: look the object up
  std::optional<NumberRange> refused;  // not a whole number in this range: nothing written
};

// The numbers a number row takes (QiroID, RefreshRate, StatsWriteInterval);
// nothing for other rows.
std::optional<NumberRange> GridNumberRange(GridField field);

// Writes the text of `field`'s value cell into the element. A list text
// that matches none of the entries writes nothing; a number row takes only
// a whole number in its range.
GridWriteResult WriteGridValue(ConfigNode* element, GridField field, std::u16string_view text,
                               const LayerStructureMap* structure);

// The layer database entry an object's type key names, and what the lookup
// gave the element.
struct ObjectLookupResult {
  bool found = false;        // the object exists and its type has a database
  std::u16string database;   // the database's display name
  bool queryChosen = false;  // QueryIndex was set to the entry's first query
  std::u16string query;      // its name
};

// After a QiroID change: the object of that id in the open layer, its type's
// database and that database's first query become the element's BaseID and
// QueryIndex; the field names stay. A missing object or type entry changes
// nothing. GIS errors raise com::ComError.
ObjectLookupResult LookupObjectBinding(ConfigNode* element, ILayer* layer, const LayerStructureMap& structure);

// The first entry, in key order, whose BaseID is `baseId`; null when none.
const LayerDatabaseEntry* FindDatabaseEntry(const LayerStructureMap* structure, int32_t baseId);

}  // namespace qiro::admin
