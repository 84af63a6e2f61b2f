// The history page's edits of a layer's "OPCHistory" element without a
// window: the grid's rows, the drop-down lists read live from the layer's
// databases, the write-back of a chosen cell, the check box and the clear.
#pragma once

#include <string>
#include <vector>

#include "common/doc/ConfigNode.h"
#include "common/gis/GisDatabase.h"
#include "common/gis/GisMap.h"
#include "common/gis/GisUi.h"

namespace qiro::admin {

inline constexpr int kHistoryPageRows = 10;
inline constexpr int kHistoryPageBaseRow = 0;
inline constexpr int kHistoryPageQueryRow = 1;
// Rows 2 to 8 hold fields that can be chosen once; row 9 (the information
// field) may repeat one of them.
inline constexpr int kHistoryPageFirstFieldRow = 2;
inline constexpr int kHistoryPageLastUniqueFieldRow = 8;

// The element is "OPCHistory" (any case).
bool IsHistoryElement(const ConfigNode* element);

// Captions, groups and list cells; the values only for a history element
// of an open layer (`layer` non-null).
void FillHistoryGrid(IPropertyGrid& grid, const ConfigNode* element, ILayer* layer);

// The entries of row `row`'s list: database names (row 0), the queries of
// the database named in row 0 (row 1), the field captions of the query named
// in row 1 less those chosen in rows 2 to 8 (rows 2 to 9).
std::vector<std::u16string> HistoryListEntries(IPropertyGrid& grid, int row, ILayer& layer);

// Writes the value of cell (row, 1) into the element; true when the frame is
// to be marked modified.
bool StoreHistoryCell(IPropertyGrid& grid, int row, ConfigNode& element, ILayer& layer);

// WriteHistory 0 or 1; true when it changed.
bool StoreWriteHistory(ConfigNode& element, bool on);

// BaseID -1 and the query and field attributes present without a value.
void ClearHistorySettings(ConfigNode& element);

}  // namespace qiro::admin
